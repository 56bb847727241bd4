/*
 * Turns the XML of one or several WSDL and schema documents into a ServiceDescription for one
 * chosen service and port. Each addDocument call checks the bytes, parses them into a temporary
 * element tree, copies what it needs into the parser's tables and returns the further locations
 * the document names, for the caller to fetch and add in turn. The tables link to each other by
 * namespace and name, and those links are followed only in build, so a binding may be read before
 * its port type or messages. build therefore belongs after the last addDocument. Schema types sit
 * in one list and are referred to by index.
 */
#include "services/soap/ServiceDescription.h"

#include "services/soap/XmlPrescan.h"

#include <QXmlStreamReader>

#include <memory>
#include <vector>

namespace mirelo {

using namespace Qt::StringLiterals;

namespace {

const QString kWsdlNs = u"http://schemas.xmlsoap.org/wsdl/"_s;
const QString kSoapBindingNs = u"http://schemas.xmlsoap.org/wsdl/soap/"_s;
const QString kXsdNs = u"http://www.w3.org/2001/XMLSchema"_s;
// Also bounds recursion: the schema readers below call themselves once per nested level, and
// freeing the tree does too, as each node owns its children.
constexpr int kMaxDocumentDepth = 64;
// Elements of one document: the services' descriptions hold a few thousand, while 8 MB of empty
// elements would make two million nodes of the tree below (half a gigabyte).
constexpr int kMaxDocumentElements = 100000;
// Attributes of one document, kept in the tree with their elements: real descriptions hold some
// ten thousand; the bound also keeps the reader's checking of them short on the UI thread.
constexpr int kMaxDocumentAttributes = 200000;

// A small element tree of one description document: the documents are small and their parts
// refer to each other, so walking a tree is simpler than a single streaming pass.
struct Node {
    // The namespace URI, not the prefix, so that documents using other prefixes for the same
    // namespace compare alike in is().
    QString ns;
    QString name;
    QXmlStreamAttributes attributes;
    QXmlStreamNamespaceDeclarations declarations;
    // Not owned. It stays valid while siblings are added, since growing the parent's vector moves
    // the unique_ptrs and not the nodes themselves.
    Node *parent = nullptr;
    std::vector<std::unique_ptr<Node>> children;

    // A missing attribute reads as an empty string, the same as one written empty; callers rely on
    // this and test with isEmpty().
    QString attr(QStringView attrName) const { return attributes.value(attrName.toString()).toString(); }
    bool is(const QString &nsUri, QStringView localName) const { return ns == nsUri && name == localName; }

    // Resolves a QName written in an attribute value ("tns:RetourExamen") against the
    // declarations in scope.
    QualifiedName resolve(const QString &qname) const {
        const qsizetype colon = qname.indexOf(u':');
        const QStringView prefix = colon < 0 ? QStringView() : QStringView(qname).left(colon);
        const QString local = colon < 0 ? qname : qname.mid(colon + 1);
        // The innermost declaration wins, as XML scoping asks. With tns declared on both the root
        // and this element, this element's URI is taken. A name without a prefix matches the
        // default namespace, whose declared prefix is empty.
        for (const Node *n = this; n; n = n->parent) {
            for (const QXmlStreamNamespaceDeclaration &d : n->declarations) {
                if (d.prefix() == prefix)
                    return {d.namespaceUri().toString(), local};
            }
        }
        // No declaration matched: the local name is kept with an empty namespace, so a later table
        // lookup decides whether the name is known.
        return {QString(), local};
    }
};

// Builds the tree in one pass, with current as the innermost open element. The limits are tested
// before a node is made, so a document over a bound stops there and the part already built is
// freed with root.
Result<std::unique_ptr<Node>> parseTree(const QByteArray &content) {
    QXmlStreamReader reader(content);
    std::unique_ptr<Node> root;
    Node *current = nullptr;
    int depth = 0;
    int elements = 0;
    int attributes = 0;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++elements > kMaxDocumentElements)
                return makeError(
                    u"more than %1 elements at line %2"_s.arg(kMaxDocumentElements).arg(reader.lineNumber()));
            // Counts open elements, the root being 1: 64 levels pass and the 65th is refused.
            if (++depth > kMaxDocumentDepth)
                return makeError(u"elements nested deeper than %1 at line %2"_s.arg(kMaxDocumentDepth)
                                     .arg(reader.lineNumber()));
            // The reader lists xmlns declarations apart from the ordinary attributes, so both are
            // added. The sum runs over the whole document, not per element.
            attributes += int(reader.attributes().size() + reader.namespaceDeclarations().size());
            if (attributes > kMaxDocumentAttributes)
                return makeError(u"more than %1 attributes at line %2"_s.arg(kMaxDocumentAttributes)
                                     .arg(reader.lineNumber()));
            auto node = std::make_unique<Node>();
            node->ns = reader.namespaceUri().toString();
            node->name = reader.name().toString();
            node->attributes = reader.attributes();
            node->declarations = reader.namespaceDeclarations();
            node->parent = current;
            // Taken before the move below, which leaves node empty.
            Node *raw = node.get();
            if (current)
                current->children.push_back(std::move(node));
            else
                root = std::move(node);
            current = raw;
        } else if (token == QXmlStreamReader::EndElement) {
            --depth;
            current = current ? current->parent : nullptr;
        }
    }
    // atEnd() is also true after an error, so the loop ends the same way for broken or truncated
    // XML; without this test a partial tree would pass as complete.
    if (reader.hasError())
        return makeError(u"XML error at %1:%2: %3"_s.arg(reader.lineNumber())
                             .arg(reader.columnNumber())
                             .arg(reader.errorString()));
    if (!root)
        return makeError(u"the document is empty"_s);
    return root;
}

// Returns the fallback for an absent attribute and for text that is no integer, "unbounded"
// included, so the caller has to look for that word itself.
int parseOccurs(const QString &text, int fallback) {
    bool ok = false;
    const int v = text.toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

// Covers the same two fields as operator==; equal names must give equal hashes or the table
// lookups would miss.
size_t qHash(const QualifiedName &key, size_t seed) noexcept {
    return qHashMulti(seed, key.ns, key.name);
}

// The pointer leads into the hash, so it holds only as long as the set is alive and unchanged.
const SchemaElement *SchemaSet::element(const QualifiedName &name) const {
    const auto it = elements.constFind(name);
    return it == elements.cend() ? nullptr : &it.value();
}

const ComplexType *SchemaSet::complexTypeOf(const SchemaElement &e) const {
    // An anonymous type has no name to look up, so its index comes first. Otherwise a type name
    // absent from namedTypes, such as a built-in schema string, gives nullptr.
    if (e.inlineType >= 0)
        return &types.at(e.inlineType);
    const auto it = namedTypes.constFind(e.type);
    return it == namedTypes.cend() ? nullptr : &types.at(it.value());
}

// Walks from the type up to its outermost base, then joins the particles in reverse. For A
// extending B extending C the chain is A, B, C and the result holds those of C, then B, then A,
// the order in which XML Schema puts them on the wire.
QList<SchemaElement> SchemaSet::particles(const ComplexType &type) const {
    QList<const ComplexType *> chain{&type};
    while (!chain.last()->base.isEmpty()) {
        const auto it = namedTypes.constFind(chain.last()->base);
        if (it == namedTypes.cend())
            break; // a simple or unknown base adds no particle
        // Ends a loop of bases, which would otherwise never finish. A chain of 33 types still
        // passes; one more known base gives the empty list.
        if (chain.size() > 32)
            return {};
        chain.append(&types.at(it.value()));
    }
    QList<SchemaElement> out;
    for (auto it = chain.crbegin(); it != chain.crend(); ++it)
        out += (*it)->particles;
    return out;
}

// Reads the parts of one document into the parser's tables.
class DescriptionDocumentReader {
public:
    DescriptionDocumentReader(DescriptionParser &parser, const QUrl &url)
        : p(parser)
        , baseUrl(url) {}

    Result<QList<QUrl>> read(const Node &root) {
        if (root.is(kWsdlNs, u"definitions"))
            readDefinitions(root);
        else if (root.is(kXsdNs, u"schema"))
            readSchema(root);
        else
            return makeError(u"the document at %1 is neither a WSDL nor a schema (root element <%2>)"_s.arg(
                baseUrl.toDisplayString(), root.name));
        if (!error.isEmpty())
            return makeError(error);
        return references;
    }

private:
    void addReference(const QString &location) {
        // An import may name a namespace without a location; there is then nothing to fetch, and
        // this is no error.
        if (location.isEmpty())
            return;
        // Relative locations count from the document that holds them: a base path /ws/a.wsdl and
        // the location b.xsd give /ws/b.xsd.
        const QUrl target = baseUrl.resolved(QUrl(location));
        if (!target.isValid()) {
            error = u"invalid location %1"_s.arg(location);
            return;
        }
        references.append(target);
    }

    void readDefinitions(const Node &defs) {
        const QString tns = defs.attr(u"targetNamespace");
        // Taken from the first WSDL document that has a target namespace and handed on by build,
        // so the order in which documents are added matters here. A schema as root doesn't set it.
        if (p.m_firstTargetNamespace.isEmpty())
            p.m_firstTargetNamespace = tns;
        for (const auto &child : defs.children) {
            const Node &c = *child;
            if (c.ns != kWsdlNs)
                continue;
            if (c.name == u"import") {
                addReference(c.attr(u"location"));
            } else if (c.name == u"types") {
                for (const auto &s : c.children) {
                    if (s->is(kXsdNs, u"schema"))
                        readSchema(*s);
                }
            } else if (c.name == u"message") {
                DescriptionParser::Message m;
                for (const auto &part : c.children) {
                    if (!part->is(kWsdlNs, u"part"))
                        continue;
                    const QString element = part->attr(u"element");
                    // A part typed instead of an element is rpc style: we leave it out, and the
                    // operation is refused when it is built.
                    if (!element.isEmpty())
                        m.elements.append(part->resolve(element));
                    else
                        m.elements.append(QualifiedName{});
                }
                p.m_messages.insert({tns, c.attr(u"name")}, m);
            } else if (c.name == u"portType") {
                // Creates the entry even for a port type without operations, so build can tell an
                // empty port type from an unknown one.
                auto &ops = p.m_portTypes[{tns, c.attr(u"name")}];
                for (const auto &op : c.children) {
                    if (!op->is(kWsdlNs, u"operation"))
                        continue;
                    DescriptionParser::PortTypeOperation pto;
                    for (const auto &io : op->children) {
                        if (io->is(kWsdlNs, u"input"))
                            pto.input = io->resolve(io->attr(u"message"));
                        else if (io->is(kWsdlNs, u"output"))
                            pto.output = io->resolve(io->attr(u"message"));
                    }
                    ops.insert(op->attr(u"name"), pto);
                }
            } else if (c.name == u"binding") {
                readBinding(c, tns);
            } else if (c.name == u"service") {
                auto &ports = p.m_services[c.attr(u"name")];
                for (const auto &port : c.children) {
                    if (!port->is(kWsdlNs, u"port"))
                        continue;
                    // Ports of other kinds are kept as well, with an empty address. What marks a
                    // port as SOAP 1.1 is that its binding is found in m_bindings.
                    DescriptionParser::Port pt{
                        port->attr(u"name"), port->resolve(port->attr(u"binding")), {}};
                    for (const auto &a : port->children) {
                        if (a->is(kSoapBindingNs, u"address"))
                            pt.address = a->attr(u"location");
                    }
                    ports.append(pt);
                }
            }
        }
    }

    void readBinding(const Node &c, const QString &tns) {
        DescriptionParser::Binding b;
        b.portType = c.resolve(c.attr(u"type"));
        bool soap11 = false;
        for (const auto &child : c.children) {
            if (child->is(kSoapBindingNs, u"binding")) {
                soap11 = true;
                b.style = child->attr(u"style");
            } else if (child->is(kWsdlNs, u"operation")) {
                DescriptionParser::BindingOperation bo;
                for (const auto &x : child->children) {
                    if (x->is(kSoapBindingNs, u"operation")) {
                        bo.soapAction = x->attr(u"soapAction");
                        bo.style = x->attr(u"style");
                    } else if (x->is(kWsdlNs, u"input") || x->is(kWsdlNs, u"output")) {
                        for (const auto &body : x->children) {
                            // "encoded" is a mark of our own in the style field, not a WSDL style;
                            // build leaves out operations that carry it. It replaces the style set
                            // from the soap operation element, which is expected to come before
                            // input and output.
                            if (body->is(kSoapBindingNs, u"body") && body->attr(u"use") == u"encoded")
                                bo.style = u"encoded"_s;
                        }
                    }
                }
                const QString name = child->attr(u"name");
                b.operations.insert(name, bo);
                // The hash keeps no order, so the names are listed here as the document gives
                // them, and build walks this list.
                b.order.append(name);
            }
        }
        if (soap11) // SOAP 1.2 bindings are of no use to a SOAP 1.1 client
            p.m_bindings.insert({tns, c.attr(u"name")}, b);
    }

    void readSchema(const Node &schema) {
        const QString tns = schema.attr(u"targetNamespace");
        // A schema without this attribute is unqualified, the XML Schema default: its local
        // elements then go without a namespace.
        const bool qualified = schema.attr(u"elementFormDefault") == u"qualified";
        if (!p.m_schemas.m_namespaces.contains(tns) && !tns.isEmpty())
            p.m_schemas.m_namespaces.append(tns);
        for (const auto &child : schema.children) {
            const Node &c = *child;
            if (c.ns != kXsdNs)
                continue;
            if (c.name == u"import" || c.name == u"include" || c.name == u"redefine") {
                addReference(c.attr(u"schemaLocation"));
            } else if (c.name == u"element") {
                // Global elements are in the target namespace whatever elementFormDefault says,
                // hence the fixed true.
                SchemaElement e = readElement(c, tns, true);
                p.m_schemas.elements.insert({tns, e.name}, e);
            } else if (c.name == u"complexType") {
                const int index = readComplexType(c, tns, qualified);
                p.m_schemas.namedTypes.insert({tns, c.attr(u"name")}, index);
            }
        }
    }

    SchemaElement readElement(const Node &c, const QString &tns, bool qualified) {
        SchemaElement e;
        const QString ref = c.attr(u"ref");
        if (!ref.isEmpty()) {
            const QualifiedName target = c.resolve(ref);
            e.name = target.name;
            e.ns = target.ns;
            e.type = target; // resolved through the global element when used
        } else {
            e.name = c.attr(u"name");
            const QString form = c.attr(u"form");
            // The element's own form beats the schema's default: form "unqualified" in a qualified
            // schema leaves the namespace empty.
            const bool q = form.isEmpty() ? qualified : form == u"qualified";
            e.ns = q ? tns : QString();
            const QString type = c.attr(u"type");
            if (!type.isEmpty())
                e.type = c.resolve(type);
        }
        e.minOccurs = parseOccurs(c.attr(u"minOccurs"), 1);
        const QString maxOccurs = c.attr(u"maxOccurs");
        // "unbounded" is tested apart because parseOccurs turns it into 1. So "5" and "unbounded"
        // repeat, while "1" or no attribute does not.
        e.repeated = maxOccurs == u"unbounded" || parseOccurs(maxOccurs, 1) > 1;
        e.nillable = c.attr(u"nillable") == u"true";
        for (const auto &x : c.children) {
            // The schema's default is looked up anew instead of passing on qualified, which is
            // true for a global element even in an unqualified schema and would put its children
            // in the wrong namespace.
            if (x->is(kXsdNs, u"complexType"))
                e.inlineType = readComplexType(*x, tns, currentQualifiedFor(c));
        }
        return e;
    }

    bool currentQualifiedFor(const Node &n) const {
        for (const Node *s = &n; s; s = s->parent) {
            if (s->is(kXsdNs, u"schema"))
                return s->attr(u"elementFormDefault") == u"qualified";
        }
        return false;
    }

    // Flattens nested groups into one list in document order: a sequence of a, a choice of b and
    // c, then d gives a, b, c, d. That b and c exclude each other isn't recorded.
    void readParticles(const Node &group, const QString &tns, bool qualified, ComplexType &type) {
        for (const auto &x : group.children) {
            if (x->ns != kXsdNs)
                continue;
            if (x->name == u"element")
                type.particles.append(readElement(*x, tns, qualified));
            else if (x->name == u"sequence" || x->name == u"all" || x->name == u"choice")
                readParticles(*x, tns, qualified, type);
        }
    }

    int readComplexType(const Node &c, const QString &tns, bool qualified) {
        ComplexType type;
        for (const auto &x : c.children) {
            if (x->ns != kXsdNs)
                continue;
            if (x->name == u"sequence" || x->name == u"all" || x->name == u"choice") {
                readParticles(*x, tns, qualified, type);
            } else if (x->name == u"complexContent") {
                for (const auto &ext : x->children) {
                    if (ext->is(kXsdNs, u"extension") || ext->is(kXsdNs, u"restriction")) {
                        // Only an extension adds to its base. A restriction states its whole
                        // content again, so with a base set particles() would return the inherited
                        // elements twice.
                        if (ext->name == u"extension")
                            type.base = ext->resolve(ext->attr(u"base"));
                        readParticles(*ext, tns, qualified, type);
                    }
                }
            }
        }
        // Appended last, because anonymous types inside this one append to the same list while it
        // is read. With one such inner type in an empty list, the inner gets index 0 and this one
        // 1.
        p.m_schemas.types.append(type);
        return int(p.m_schemas.types.size() - 1);
    }

    DescriptionParser &p;
    QUrl baseUrl;
    QList<QUrl> references;
    // Stays empty while all goes well. Reading continues after a bad location, and read() turns
    // the message into a failure at the end.
    QString error;
};

Result<QList<QUrl>> DescriptionParser::addDocument(const QUrl &url, const QByteArray &content) {
    // Runs on the raw bytes before the XML reader sees them; an empty string means that nothing
    // was found.
    if (const QString flood = XmlPrescan::check(content); !flood.isEmpty())
        return makeError(u"%1: %2"_s.arg(url.toDisplayString(), flood));
    auto tree = parseTree(content);
    if (!tree)
        return makeError(u"%1: %2"_s.arg(url.toDisplayString(), tree.error()));
    // The reader copies strings and URLs out of the tree, so the tree can go when this call
    // returns.
    DescriptionDocumentReader reader(*this, url);
    return reader.read(*tree.value());
}

Result<ServiceDescription> DescriptionParser::build(const QString &serviceName,
                                                    const QString &portName) const {
    const auto service = m_services.constFind(serviceName);
    if (service == m_services.cend())
        return makeError(u"the description has no service %1"_s.arg(serviceName));
    const Port *port = nullptr;
    QList<const Port *> soapPorts;
    for (const Port &p : service.value()) {
        if (p.name == portName)
            port = &p;
        if (m_bindings.contains(p.binding))
            soapPorts.append(&p);
    }
    // A server may name its port otherwise; its only SOAP 1.1 port then serves as well.
    if (!port && soapPorts.size() == 1)
        port = soapPorts.first();
    if (!port)
        return makeError(u"the service %1 has no port %2"_s.arg(serviceName, portName));
    const auto binding = m_bindings.constFind(port->binding);
    if (binding == m_bindings.cend())
        return makeError(u"the port %1 has no SOAP 1.1 binding"_s.arg(port->name));
    const auto portType = m_portTypes.constFind(binding->portType);
    if (portType == m_portTypes.cend())
        return makeError(u"the binding of port %1 names an unknown port type %2"_s.arg(
            port->name, binding->portType.name));
    ServiceDescription d;
    d.endpoint = QUrl(port->address);
    if (!d.endpoint.isValid() || (d.endpoint.scheme() != u"http"_s && d.endpoint.scheme() != u"https"_s))
        return makeError(u"the port %1 has no usable address (%2)"_s.arg(port->name, port->address));
    d.targetNamespace = m_firstTargetNamespace;
    d.schemas = m_schemas;
    for (const QString &opName : binding->order) {
        // value() returns a temporary; binding it to a const reference keeps it alive for this
        // turn of the loop.
        const BindingOperation &bo = binding->operations.value(opName);
        const auto pto = portType->constFind(opName);
        if (pto == portType->cend())
            continue;
        // The operation's style beats the binding's: "rpc" under a "document" binding is left out.
        // When both are empty the operation is kept, since WSDL takes document as the default.
        const QString style = bo.style.isEmpty() ? binding->style : bo.style;
        if (style == u"rpc"_s || style == u"encoded"_s)
            continue; // not document/literal: the operation is left out and refused when called
        OperationInfo info;
        info.name = opName;
        info.soapAction = bo.soapAction;
        // An unknown or absent message yields an empty list, as for the output of a one-way
        // operation.
        info.inputElements = m_messages.value(pto->input).elements;
        info.outputElements = m_messages.value(pto->output).elements;
        d.operations.insert(opName, info);
    }
    return d;
}

} // namespace mirelo
