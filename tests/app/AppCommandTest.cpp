/*
 * Runs a table of argument lists through AppCommand::parse and compares the resulting command with
 * the one each row describes. A valid row has its position, selection flag, field and image path
 * compared, while an invalid row has the one-line error message checked instead. The version line
 * has a test of its own, as it takes no arguments.
 */
#include "app/AppCommand.h"

#include <gtest/gtest.h>

using qv::AppCommand;
using Kind = AppCommand::Kind;
using Field = AppCommand::Field;

namespace {

// One row: the arguments and what parsing them must give. The members from number on have
// defaults, so a valid row stops after the last value that matters to it. Rows are filled by
// position, so an invalid row passes placeholders for the four members in between to reach error,
// and a new member in the middle would shift them.
struct Case {
    QStringList args;
    Kind kind;
    std::optional<int> number = std::nullopt;
    bool selected = false;
    Field field = Field::Text;
    QString imagePath = {};
    const char *error = ""; // Invalid: what the one error line must say
};

class AppCommandParse : public testing::TestWithParam<Case> {};

TEST_P(AppCommandParse, ReadsTheCommandLine)
{
    const Case &c = GetParam();
    const AppCommand cmd = AppCommand::parse(c.args);
    // An expectation rather than an assertion, so the remaining checks still run and show more
    // about a wrong result. The joined arguments in the message tell which row failed.
    EXPECT_EQ(cmd.kind, c.kind) << c.args.join(QLatin1Char(' ')).toStdString();
    if (c.kind == Kind::Invalid) {
        // One line that names what was rejected and where to read more.
        const QString line = cmd.errorLine();
        // The row's text is looked for anywhere in the line, so a row gives just the telling part
        // and leaves the rest of the wording free.
        EXPECT_TRUE(line.contains(QString::fromUtf8(c.error))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral("Try 'quorvella --help'."))) << line.toStdString();
        EXPECT_FALSE(line.contains(QLatin1Char('\n'))) << line.toStdString();
        // For a rejected command line the other members are not compared, so the placeholders in
        // its row state no expectation about them.
        return;
    }
    // Compares two optionals: a row without a number requires that the command has none, not that
    // it is zero.
    EXPECT_EQ(cmd.number, c.number);
    EXPECT_EQ(cmd.selected, c.selected);
    EXPECT_EQ(cmd.field, c.field);
    EXPECT_EQ(cmd.imagePath, c.imagePath);
}

// Builds the argument list from plain literals to keep the rows short. The elements are the words
// after the program name, so an empty list means the program was started without arguments.
const auto S = [](std::initializer_list<const char *> l) {
    QStringList out;
    for (const char *s : l)
        out << QString::fromUtf8(s);
    return out;
};

// The rows pin down the edges of the syntax. An option may stand before or after the position, as
// in "--rtf 3" and "3 --html". "+2" reads as 2, whereas 0 and -1 are refused because positions
// count from 1, and -1 is reported as a bad position rather than an unknown option. 99999999999
// does not fit a 32-bit int and must be refused, not wrapped to some other position. An image name
// of "-" is passed on unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, AppCommandParse,
    testing::Values(Case{{}, Kind::Start}, Case{S({"ui-testing"}), Kind::Start}, Case{S({"--help"}), Kind::Help},
                    Case{S({"--version"}), Kind::Version},
                    Case{S({"qv://settings/general"}), Kind::Url},
                    Case{S({"qv://settings/general", "x"}), Kind::Invalid, {}, false, {}, {}, "'x' is one too many"},
                    Case{S({"select", "2"}), Kind::Select, 2},
                    Case{S({"select", "0"}), Kind::Invalid, {}, false, {}, {}, "'0' is not a position"},
                    Case{S({"select"}), Kind::Invalid, {}, false, {}, {}, "select needs a position"},
                    Case{S({"select", "two"}), Kind::Invalid, {}, false, {}, {}, "'two' is not a position"},
                    Case{S({"select", "1", "2"}), Kind::Invalid, {}, false, {}, {}, "'2' is one too many"},
                    Case{S({"select", "--now"}), Kind::Invalid, {}, false, {}, {}, "unknown option '--now'"},
                    Case{S({"get", "1"}), Kind::Get, 1}, Case{S({"get", "--selected"}), Kind::Get, std::nullopt, true},
                    Case{S({"get", "+2"}), Kind::Get, 2},
                    Case{S({"get", "3", "--html"}), Kind::Get, 3, false, Field::Html},
                    Case{S({"get", "--rtf", "3"}), Kind::Get, 3, false, Field::Rtf},
                    Case{S({"get", "1", "--file"}), Kind::Get, 1, false, Field::File},
                    Case{S({"get", "1", "--image", "shot.png"}), Kind::Get, 1, false, Field::Image, QStringLiteral("shot.png")},
                    Case{S({"get", "--selected", "--image", "-"}), Kind::Get, std::nullopt, true, Field::Image, QStringLiteral("-")},
                    Case{S({"get", "1", "--image"}), Kind::Invalid, {}, false, {}, {}, "--image needs a file name"},
                    Case{S({"get"}), Kind::Invalid, {}, false, {}, {}, "get needs a position or --selected"},
                    Case{S({"get", "1", "--selected"}), Kind::Invalid, {}, false, {}, {}, "not both"},
                    Case{S({"get", "--selected", "1"}), Kind::Invalid, {}, false, {}, {}, "not both"},
                    Case{S({"get", "1", "--html", "--rtf"}), Kind::Invalid, {}, false, {}, {}, "'--html' or '--rtf', not both"},
                    Case{S({"get", "1", "--bogus"}), Kind::Invalid, {}, false, {}, {}, "get: unknown option '--bogus'"},
                    Case{S({"get", "-1"}), Kind::Invalid, {}, false, {}, {}, "'-1' is not a position (positions count from 1"},
                    Case{S({"get", "99999999999"}), Kind::Invalid, {}, false, {}, {}, "'99999999999' is not a position"},
                    Case{S({"get", "1", "2"}), Kind::Invalid, {}, false, {}, {}, "get takes one position; '2' is one too many"},
                    Case{S({"clear"}), Kind::Clear},
                    Case{S({"clear", "now"}), Kind::Invalid, {}, false, {}, {}, "'now' is one too many"},
                    Case{S({"--version", "x"}), Kind::Invalid, {}, false, {}, {}, "'x' is one too many"},
                    Case{S({"--frobnicate"}), Kind::Invalid, {}, false, {}, {}, "unknown option '--frobnicate'"},
                    // A rejected word is printed safely: no control characters, no endless line.
                    Case{S({"frob\x1b[31m\nx"}), Kind::Invalid, {}, false, {}, {}, "unknown command 'frob%1B%5B31m%0Ax'"},
                    Case{QStringList{QString(500, QLatin1Char('w'))}, Kind::Invalid, {}, false, {}, {}, "wwwww...'"},
                    Case{S({"frobnicate"}), Kind::Invalid, {}, false, {}, {}, "unknown command 'frobnicate'"}));

TEST(AppCommand, VersionLineNamesTheProgramAndItsVersion)
{
    EXPECT_TRUE(AppCommand::versionLine().startsWith(QStringLiteral("quorvella ")));
    // Something must follow the name and its space. The version itself is left open, so a new
    // release does not break the test.
    EXPECT_GT(AppCommand::versionLine().size(), QStringLiteral("quorvella ").size());
}

} // namespace
