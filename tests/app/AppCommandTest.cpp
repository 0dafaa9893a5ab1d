#include "app/AppCommand.h"

#include <gtest/gtest.h>

using qv::AppCommand;
using Kind = AppCommand::Kind;
using Field = AppCommand::Field;

namespace {

struct Case {
    QStringList args;
    Kind kind;
    std::optional<int> number = std::nullopt;
    bool selected = false;
    Field field = Field::Text;
    QString imagePath = {};
};

class AppCommandParse : public testing::TestWithParam<Case> {};

TEST_P(AppCommandParse, ReadsTheCommandLine)
{
    const Case &c = GetParam();
    const AppCommand cmd = AppCommand::parse(c.args);
    EXPECT_EQ(cmd.kind, c.kind) << c.args.join(QLatin1Char(' ')).toStdString();
    if (c.kind == Kind::Invalid) {
        EXPECT_FALSE(cmd.error.isEmpty());
        return;
    }
    EXPECT_EQ(cmd.number, c.number);
    EXPECT_EQ(cmd.selected, c.selected);
    EXPECT_EQ(cmd.field, c.field);
    EXPECT_EQ(cmd.imagePath, c.imagePath);
}

const auto S = [](std::initializer_list<const char *> l) {
    QStringList out;
    for (const char *s : l)
        out << QString::fromUtf8(s);
    return out;
};

INSTANTIATE_TEST_SUITE_P(
    Table, AppCommandParse,
    testing::Values(Case{{}, Kind::Start}, Case{S({"ui-testing"}), Kind::Start}, Case{S({"--help"}), Kind::Help},
                    Case{S({"qv://settings/general"}), Kind::Url}, Case{S({"qv://settings/general", "x"}), Kind::Invalid},
                    Case{S({"select", "2"}), Kind::Select, 2}, Case{S({"select", "0"}), Kind::Select, 0},
                    Case{S({"select"}), Kind::Invalid}, Case{S({"select", "two"}), Kind::Invalid},
                    Case{S({"select", "1", "2"}), Kind::Invalid},
                    Case{S({"get", "1"}), Kind::Get, 1}, Case{S({"get", "--selected"}), Kind::Get, std::nullopt, true},
                    Case{S({"get", "3", "--html"}), Kind::Get, 3, false, Field::Html},
                    Case{S({"get", "--rtf", "3"}), Kind::Get, 3, false, Field::Rtf},
                    Case{S({"get", "1", "--file"}), Kind::Get, 1, false, Field::File},
                    Case{S({"get", "1", "--image", "shot.png"}), Kind::Get, 1, false, Field::Image, QStringLiteral("shot.png")},
                    Case{S({"get", "--selected", "--image", "-"}), Kind::Get, std::nullopt, true, Field::Image, QStringLiteral("-")},
                    Case{S({"get", "1", "--image"}), Kind::Invalid}, Case{S({"get"}), Kind::Invalid},
                    Case{S({"get", "1", "--selected"}), Kind::Invalid}, Case{S({"get", "1", "--html", "--rtf"}), Kind::Invalid},
                    Case{S({"get", "1", "--bogus"}), Kind::Invalid}, Case{S({"get", "1", "2"}), Kind::Invalid},
                    Case{S({"clear"}), Kind::Clear}, Case{S({"clear", "now"}), Kind::Invalid},
                    Case{S({"frobnicate"}), Kind::Invalid}));

} // namespace
