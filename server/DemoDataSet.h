// DemoDataSet: `mirelo-server init DIR`: writes the demo store DIR/mirelo.sqlite and draws the
// exams' pictures under DIR/images, then lists the accounts it created with their passwords.
#pragma once

#include <QString>
#include <QTextStream>

namespace mirelo::server {

class DemoDataSet {
public:
    // Returns an error text, empty on success. Prints the accounts to out.
    static QString create(const QString &dir, QTextStream &out);
};

} // namespace mirelo::server
