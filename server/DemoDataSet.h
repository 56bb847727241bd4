// DemoDataSet: `mirelo-server init DIR`: writes the demo store (DIR/mirelo.sqlite, or an empty
// PostgreSQL database) and draws the exams' pictures under DIR/images, then lists the accounts it
// created with their passwords. Without the demo (init --empty), the same store with no accounts,
// patients or pictures: a hospital's exams come from its archive, its accounts from
// `mirelo-server account add`.
#pragma once

#include "StoreLocation.h"

#include <QString>
#include <QTextStream>

namespace mirelo::server {

class DemoDataSet {
public:
    // Returns an error text, empty on success. Prints the accounts to out.
    static QString create(const QString &dir, const StoreLocation &store, QTextStream &out, bool demo = true);
};

} // namespace mirelo::server
