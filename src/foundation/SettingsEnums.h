/*
 * Ties the enumerations kept as settings to the texts they are stored as. Each enumeration has a
 * constant table pairing its cases with texts, and the function templates at the end walk that
 * table, so it alone decides what can be written, read back or listed.
 */
#pragma once

#include <QString>

#include <array>
#include <optional>

namespace qv {

// Enumerations kept as settings, stored as their raw value (the case name).
// Creation from a raw value is exact and case-sensitive.

enum class PostActionType { none, enter, tab, text };
enum class PasteStackOrder { stack, queue, shuffle };
enum class Appearance { light, dark, automatic };
// The list colours; the accent colour setting stores one of them.
enum class ListsColors { red, orange, yellow, green, cyan, blue, indigo, pink, purple, brown, gray, teal };

// Declared without a body, so using the templates below on an enumeration that has no table fails
// to compile.
template <class E> struct EnumNames;

template <> struct EnumNames<PostActionType> {
    static constexpr std::array<std::pair<PostActionType, const char *>, 4> values{{
        {PostActionType::none, "none"},
        {PostActionType::enter, "enter"},
        {PostActionType::tab, "tab"},
        {PostActionType::text, "text"},
    }};
};

template <> struct EnumNames<PasteStackOrder> {
    static constexpr std::array<std::pair<PasteStackOrder, const char *>, 3> values{{
        {PasteStackOrder::stack, "stack"},
        {PasteStackOrder::queue, "queue"},
        {PasteStackOrder::shuffle, "shuffle"},
    }};
};

// The automatic case is stored as "auto", so its text differs from its case name.
template <> struct EnumNames<Appearance> {
    static constexpr std::array<std::pair<Appearance, const char *>, 3> values{{
        {Appearance::light, "light"},
        {Appearance::dark, "dark"},
        {Appearance::automatic, "auto"},
    }};
};

template <> struct EnumNames<ListsColors> {
    static constexpr std::array<std::pair<ListsColors, const char *>, 12> values{{
        {ListsColors::red, "red"},       {ListsColors::orange, "orange"}, {ListsColors::yellow, "yellow"},
        {ListsColors::green, "green"},   {ListsColors::cyan, "cyan"},     {ListsColors::blue, "blue"},
        {ListsColors::indigo, "indigo"}, {ListsColors::pink, "pink"},     {ListsColors::purple, "purple"},
        {ListsColors::brown, "brown"},   {ListsColors::gray, "gray"},     {ListsColors::teal, "teal"},
    }};
};

// Searches the table in order; a value that has no entry gives a null string.
template <class E> QString rawValue(E e)
{
    for (const auto &[value, name] : EnumNames<E>::values)
        if (value == e)
            return QString::fromLatin1(name);
    return {};
}

// The caller decides what an unknown text means: for Appearance, "auto" gives automatic, while
// "Auto" and "automatic" give nullopt.
template <class E> std::optional<E> fromRawValue(const QString &raw)
{
    for (const auto &[value, name] : EnumNames<E>::values)
        if (raw == QLatin1String(name))
            return value;
    return std::nullopt;
}

// Every case, in declaration order.
template <class E> constexpr auto allCases()
{
    // The length comes from the table, so a new entry there is listed without a change here.
    std::array<E, EnumNames<E>::values.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = EnumNames<E>::values[i].first;
    return out;
}

} // namespace qv
