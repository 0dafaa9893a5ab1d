/*
 * Translates between media kinds, their stored names and clipboard type identifiers. The tables in
 * pasteboardTypes also drive fromContentType, so adding an identifier there changes how content is
 * classified.
 */
#include "history/MediaType.h"

namespace qv::MediaTypes {

QString rawValue(MediaType t)
{
    switch (t) {
    case MediaType::Text: return QStringLiteral("text");
    case MediaType::Image: return QStringLiteral("image");
    case MediaType::File: return QStringLiteral("file");
    case MediaType::Link: return QStringLiteral("link");
    case MediaType::Html: return QStringLiteral("html");
    case MediaType::Rtf: return QStringLiteral("rtf");
    case MediaType::Unknown: return QStringLiteral("unknown");
    }
    return QStringLiteral("unknown");
}

std::optional<MediaType> fromRawValue(const QString &raw)
{
    // Searching through rawValue keeps the names in one place, so both directions agree.
    for (MediaType t : allCases)
        if (rawValue(t) == raw)
            return t;
    return std::nullopt;
}

QStringList pasteboardTypes(MediaType t)
{
    switch (t) {
    case MediaType::Text:
        return {"public.utf8-plain-text", "public.plain-text", "public.text",
                "com.apple.traditional-mac-plain-text"};
    case MediaType::Image:
        return {"public.jpeg", "public.image", "public.png", "com.compuserve.gif", "public.tiff",
                "com.apple.pict"};
    case MediaType::File: return {"public.file-url", "com.apple.file-url"};
    case MediaType::Link: return {"public.url", "com.apple.webarchive", "com.apple.web-internet-location"};
    case MediaType::Html: return {"public.html", "com.apple.webarchive"};
    case MediaType::Rtf: return {"public.rtf", "com.apple.rtfd", "com.apple.flat-rtfd"};
    case MediaType::Unknown: return {};
    }
    return {};
}

MediaType fromContentType(const QString &type)
{
    // The identifiers in the tables are all lower case, so the input has to be as well.
    const QString t = type.toLower();
    static const QStringList image = pasteboardTypes(MediaType::Image);
    static const QStringList rtf = pasteboardTypes(MediaType::Rtf);
    static const QStringList link = pasteboardTypes(MediaType::Link);
    static const QStringList file = pasteboardTypes(MediaType::File);
    static const QStringList text = pasteboardTypes(MediaType::Text);
    if (image.contains(t))
        return MediaType::Image;
    // Tested before the link table, which also holds "com.apple.webarchive"; in the other order a
    // web archive would be classified as a link.
    if (t == QLatin1String("public.html") || t == QLatin1String("com.apple.webarchive"))
        return MediaType::Html;
    if (rtf.contains(t))
        return MediaType::Rtf;
    if (link.contains(t))
        return MediaType::Link;
    if (file.contains(t))
        return MediaType::File;
    if (text.contains(t))
        return MediaType::Text;
    // Catches text types that no table names: "public.utf16-plain-text" contains "text" and
    // becomes Text. It has to stay last, because a looser match placed earlier could claim
    // identifiers listed for another kind.
    if (t.contains(QLatin1String("text")) || t.contains(QLatin1String("utf")))
        return MediaType::Text;
    return MediaType::Unknown;
}

} // namespace qv::MediaTypes
