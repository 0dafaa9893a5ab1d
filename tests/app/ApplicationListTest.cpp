/*
 * Follows the list of source applications from the stored identifiers, through adding new history
 * items, to what is written back to the user defaults. The name lookup is handed in as a function,
 * so the result does not depend on which programs the machine has installed.
 */
#include "ShellFixture.h"
#include "app/ApplicationListUtils.h"
#include "foundation/UserDefaults.h"
#include "foundation/UserDefaultsProperties.h"
#include "store/HistoryItem.h"
#include "testmain/TestSupport.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

TEST(ApplicationList, EachSourceApplicationIsRememberedOnceInOrder)
{
    ShellFixture f;
    f.store->persistentContainer();
    UserDefaults &d = UserDefaults::standard();
    // Stored before the list object is created, as it would be after an earlier run.
    UserDefaultsProperties(d).setAllApplications({QStringLiteral("org.gone.App")});
    ApplicationListUtils apps(d, [](const QString &id) -> std::optional<QString> {
        if (id == QLatin1String("org.example.editor"))
            return QStringLiteral("Editor");
        // An identifier the lookup does not know ends up with an empty name, as org.gone.App shows
        // below.
        return std::nullopt;
    });
    // Stored identifiers come back after a start; an uninstalled program keeps its entry.
    ASSERT_EQ(apps.apps().size(), 1);
    EXPECT_EQ(apps.apps().first(), (AppInfo{QStringLiteral("org.gone.App"), QString()}));

    HistoryItem *fromEditor = f.addText(QStringLiteral("one"));
    HistoryItem *again = f.addText(QStringLiteral("two"));
    HistoryItem *anonymous = f.addText(QStringLiteral("three"));
    anonymous->setApplication(QString());
    // Four entries add a single identifier: the second editor item is a duplicate, and the item
    // without an application and the null pointer are passed over.
    apps.addApplications({fromEditor, again, anonymous, nullptr});
    EXPECT_EQ(UserDefaultsProperties(d).allApplications(), (QStringList{QStringLiteral("org.gone.App"), QStringLiteral("org.example.editor")}));
    EXPECT_EQ(apps.apps().last().appName, QStringLiteral("Editor"));
    // Sorted by name, an empty name first.
    QList<AppInfo> sorted = apps.apps();
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(sorted.first().appName.isEmpty());
}

} // namespace
