#include "app/ShellCommands.h"

#include "app/AppCommand.h"
#include "app/IntentHandlers.h"
#include "app/Quendle.h"
#include "app/WindowManager.h"
#include "foundation/AppURLScheme.h"
#include "foundation/Trace.h"
#include "settings/SettingsViewKeys.h"

#include <QUrl>

#include <memory>

namespace qv {

namespace {

InstanceReply failure(const QString &why, int code = ShellCommands::Failure)
{
    InstanceReply r;
    r.exitCode = code;
    r.err = (QStringLiteral("quorvella: ") + why + QLatin1Char('\n')).toUtf8();
    return r;
}

InstanceReply success(const QByteArray &out = {})
{
    InstanceReply r;
    r.exitCode = ShellCommands::Success;
    r.out = out;
    return r;
}

Intents::Fields fieldOf(AppCommand::Field field)
{
    switch (field) {
    case AppCommand::Field::Text: return Intents::Field::Text;
    case AppCommand::Field::Html: return Intents::Field::Html;
    case AppCommand::Field::Rtf: return Intents::Field::RichText;
    case AppCommand::Field::File: return Intents::Field::File;
    case AppCommand::Field::Image: return Intents::Field::Image;
    }
    return Intents::kAllFields;
}

} // namespace

QString ShellCommands::unknownSettingsPage(const QString &url, const QString &scheme)
{
    if (!AppURLScheme::routesToSettings(url, scheme))
        return {};
    const QUrl link(url);
    if (SettingsViewKeys::pageOf(link))
        return {};
    const QString asked = link.path().split(QLatin1Char('/'), Qt::SkipEmptyParts).value(0);
    return QStringLiteral("there is no settings page \"%1\"; the pages are: %2")
        .arg(AppCommand::printable(asked, 40), SettingsViewKeys::pageKeys().join(QStringLiteral(", ")));
}

bool ShellCommands::handleOpenURL(const QString &url)
{
    const QString scheme = s_.urlScheme ? s_.urlScheme() : AppURLScheme::value();
    if (!AppURLScheme::routesToSettings(url, scheme))
        return false;
    // The link is whatever the caller said: printed encoded and cut, so that it can
    // neither forge a line of the log nor reach the terminal as a control sequence.
    printTrace(QStringLiteral("open url ") + AppCommand::printable(url, kMaxPrintedRouteChars));
    // The window gets the whole link: it reads its page and, for lists, its query.
    s_.windows.open(QLatin1String(WindowManager::kSettings), url);
    return true;
}

void ShellCommands::handle(const InstanceRequest &request, SingleInstance::Responder respond)
{
    const AppCommand c = AppCommand::parse(request.arguments);
    switch (c.kind) {
    case AppCommand::Kind::Start:
        // Started again by the user: the settings come forward.
        s_.windows.open(QLatin1String(WindowManager::kSettings));
        respond(success());
        return;
    case AppCommand::Kind::Help:
        respond(success(AppCommand::usage().toUtf8()));
        return;
    case AppCommand::Kind::Version:
        respond(success((AppCommand::versionLine() + QLatin1Char('\n')).toUtf8()));
        return;
    case AppCommand::Kind::Invalid: {
        InstanceReply r;
        r.exitCode = Usage;
        r.err = (c.errorLine() + QLatin1Char('\n')).toUtf8();
        respond(r);
        return;
    }
    case AppCommand::Kind::Url: {
        // A link to a page that does not exist is a mistake to tell, not the general page.
        const QString why = unknownSettingsPage(c.url, s_.urlScheme ? s_.urlScheme() : AppURLScheme::value());
        if (!why.isEmpty()) {
            printTrace(QStringLiteral("open url ") + AppCommand::printable(c.url, kMaxPrintedRouteChars));
            respond(failure(why));
        } else if (handleOpenURL(c.url)) {
            respond(success());
        } else {
            respond(failure(QStringLiteral("not a settings link of this program")));
        }
        return;
    }
    case AppCommand::Kind::Select: {
        SelectIntentHandler handler(s_.quendle, s_.clipboard);
        auto answered = std::make_shared<bool>(false);
        handler.handle(c.number, [respond, answered](const Intents::SelectResponse &r) {
            *answered = true;
            if (r.code == Intents::Code::success)
                respond(success(r.value));
            else
                respond(failure(QStringLiteral("no item at that position")));
        });
        if (!*answered)
            respond(InstanceReply::pendingReply()); // the text is still being read
        return;
    }
    case AppCommand::Kind::Get: {
        GetIntentHandler handler(s_.quendle, s_.selectedItem);
        const std::optional<bool> selected = c.selected;
        const Intents::Fields fields = fieldOf(c.field);
        auto answered = std::make_shared<bool>(false);
        handler.handle(selected, c.number, fields, [c, respond, answered](const Intents::GetResponse &r) {
            *answered = true;
            if (r.code != Intents::Code::success || !r.item) {
                respond(failure(c.selected ? QStringLiteral("no item is selected in the quick menu (is it open?)")
                                           : QStringLiteral("no item at that position")));
                return;
            }
            const Intents::IntentHistoryItem &item = *r.item;
            switch (c.field) {
            case AppCommand::Field::Text:
                if (item.text)
                    respond(success(*item.text));
                else
                    respond(failure(QStringLiteral("the item has no text")));
                return;
            case AppCommand::Field::Html:
                if (item.html)
                    respond(success(*item.html));
                else
                    respond(failure(QStringLiteral("the item has no HTML")));
                return;
            case AppCommand::Field::Rtf:
                if (item.richText)
                    respond(success(*item.richText));
                else
                    respond(failure(QStringLiteral("the item has no rich text")));
                return;
            case AppCommand::Field::File:
                if (!item.files.isEmpty()) {
                    // One line per file: a copy of several files prints every path.
                    QByteArray lines;
                    for (const QUrl &file : item.files)
                        lines += (file.isLocalFile() ? file.toLocalFile() : file.toString()).toUtf8() + '\n';
                    respond(success(lines));
                } else
                    respond(failure(QStringLiteral("the item refers to no file")));
                return;
            case AppCommand::Field::Image:
                // The bytes go back to the second start, which writes them to the file
                // the user named: the running instance never opens a path it was sent.
                if (item.image)
                    respond(success(*item.image));
                else
                    respond(failure(QStringLiteral("the item has no image")));
                return;
            }
        });
        // Still reading (contents are read and converted on workers): the second start
        // learns that the answer comes.
        if (!*answered)
            respond(InstanceReply::pendingReply());
        return;
    }
    case AppCommand::Kind::Clear: {
        // One question at a time: further clears do not stack dialogs behind it.
        if (s_.quendle.isClearPending()) {
            respond(failure(QStringLiteral("a clear already waits for your answer")));
            return;
        }
        // The answer comes once the history is cleared, which takes a while for a long one,
        // and after the user's answer when the clear asks first.
        respond(InstanceReply::pendingReply());
        ClearIntentHandler handler(s_.quendle);
        handler.handle([respond](Intents::ClearResponse r) {
            if (r.code == Intents::Code::success)
                respond(success());
            else
                respond(failure(QStringLiteral("the history was not cleared")));
        });
        return;
    }
    }
}

} // namespace qv
