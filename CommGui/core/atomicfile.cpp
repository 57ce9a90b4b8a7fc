/*
 * Names the temporary files of atomic writes and clears away those left behind. Both functions
 * build on the same marker and the same count of random characters, so a change to either constant
 * stops older leftovers from being recognised.
 */
#include "atomicfile.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include "atomicfile_p.h"

namespace {

const char kTemporary[] = ".tmp-";
constexpr int kRandomChars = 6;

}  // namespace

QString atomicfile::temporaryName(const QString& path) {
    // sizeof counts the closing zero byte too: 63 less 1 gives bounded(62), an index from 0 to 61.
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString name = path + QLatin1String(kTemporary);
    for (int i = 0; i < kRandomChars; ++i)
        name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars) - 1)]);
    return name;
}

void removeLeftTemporaries(const QString& path) {
    const QFileInfo target(path);
    QDir folder = target.absoluteDir();
    const QString prefix = target.fileName() + QLatin1String(kTemporary);
    // The wildcard below also matches names such as "file.json.tmp-old"; this pattern spares them,
    // as three characters are not six. Escaping keeps the dots literal.
    const QRegularExpression name(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(prefix) + QStringLiteral("[A-Za-z0-9]{%1}").arg(kRandomChars)));
    for (const QString& left :
         folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden))
        if (name.match(left).hasMatch()) folder.remove(left);
}
