#include "foundation/UserDefaults.h"
#include "platform/AppIdentity.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(qv::kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(qv::kApplicationVersion));
    qv::UserDefaults::setLaunchArguments(app.arguments().mid(1));

    QTextStream out(stdout);
    out << qv::kApplicationName << ' ' << qv::kApplicationVersion << '\n'
        << "settings: " << qv::UserDefaults::standard().filePath() << '\n';
    return 0;
}
