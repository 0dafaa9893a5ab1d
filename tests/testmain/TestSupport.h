#pragma once

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace qvtest {

// A private profile for one test: XDG folders under a temporary directory and the
// standard user defaults pointed at a fresh file inside it.
class TempProfile {
public:
    TempProfile();
    ~TempProfile();
    QString path() const { return dir_.path(); }
    QString settingsFile() const;

private:
    QTemporaryDir dir_;
    QByteArray runtimeBefore_;
};

// Runs the event loop until pred() is true or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()> &pred, int timeoutMs = 5000);

} // namespace qvtest
