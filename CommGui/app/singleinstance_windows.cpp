#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <QCryptographicHash>
#include <vector>

#include "singleinstance_p.h"

namespace {

// The security identifier of the process's user, as text; empty when it
// cannot be read.
QString userSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return QString();
    QString sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        LPWSTR text = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            sid = QString::fromWCharArray(text);
            LocalFree(text);
        }
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

namespace singleinstance {

QString serverName(const QString& lockFolder) {
    // The user's temporary folder is the user's own too, where the SID is not had.
    const QString sid = userSid();
    const QByteArray hash = QCryptographicHash::hash((sid.isEmpty() ? lockFolder : sid).toUtf8(),
                                                     QCryptographicHash::Sha256);
    return QStringLiteral("brisvane-") + QString::fromLatin1(hash.toHex().left(16));
}

void letComeForward(qint64 pid) {
    AllowSetForegroundWindow(static_cast<DWORD>(pid));
}

}  // namespace singleinstance
