#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace vtt::test {

// A secret for a keyring test: a marker unique to this process followed by
// `tag`. Every secret handed out is searched for in the files of the
// temporary home (and of the keyring daemon's folder) after the last test.
QByteArray keyringTestSecret(const char *tag);

// Every regular file under `root` whose bytes contain `needle`.
QStringList filesContaining(const QString &root, const QByteArray &needle);

} // namespace vtt::test
