#include "desktop/WindowActivation.h"

#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace Vorel {

namespace {

constexpr qsizetype maxTokenLength = 512;

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (reply == nullptr)
        return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// A value of a startup-notification message, quoted with its quotes and backslashes
// escaped: the token stays one value and can add no key of its own.
QByteArray quotedValue(const QByteArray &value)
{
    QByteArray quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}

void setStartupIdProperty(xcb_connection_t *connection, xcb_window_t target,
                          const QByteArray &startupId)
{
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, target,
                        internAtom(connection, "_NET_STARTUP_ID"),
                        internAtom(connection, "UTF8_STRING"), 8, uint32_t(startupId.size()),
                        startupId.constData());
}

void activateOnX11(QWindow &window, const QByteArray &startupId)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (connection == nullptr) {
        window.requestActivate();
        return;
    }
    const auto target = xcb_window_t(window.winId());
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen == nullptr)
        return;
    const xcb_window_t root = screen->root;

    // The window manager matches the window to the launcher's startup sequence by this.
    setStartupIdProperty(connection, target, startupId);

    // Activation at the time of the user's action in the launcher: a request stamped
    // with the window's own last event would be refused as focus stealing.
    xcb_client_message_event_t activate;
    std::memset(&activate, 0, sizeof activate);
    activate.response_type = XCB_CLIENT_MESSAGE;
    activate.format = 32;
    activate.window = target;
    activate.type = internAtom(connection, "_NET_ACTIVE_WINDOW");
    activate.data.data32[0] = 1; // from an application
    activate.data.data32[1] = startupIdTime(QString::fromLatin1(startupId));
    activate.data.data32[2] = XCB_WINDOW_NONE;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&activate));

    // The launcher's busy cursor or spinner ends: the sequence's window is up. The
    // message goes in pieces of 20 bytes, the first marked as the beginning, and ends
    // with a NUL byte.
    const QByteArray message = "remove: ID=" + quotedValue(startupId) + '\0';
    const xcb_atom_t begin = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    for (qsizetype offset = 0; offset < message.size(); offset += 20) {
        xcb_client_message_event_t piece;
        std::memset(&piece, 0, sizeof piece);
        piece.response_type = XCB_CLIENT_MESSAGE;
        piece.format = 8;
        piece.window = target;
        piece.type = offset == 0 ? begin : more;
        std::memcpy(piece.data.data8, message.constData() + offset,
                    size_t(std::min<qsizetype>(20, message.size() - offset)));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char *>(&piece));
    }
    xcb_flush(connection);
}

} // namespace

bool isActivationToken(const QString &token)
{
    if (token.isEmpty() || token.size() > maxTokenLength)
        return false;
    for (const QChar c : token) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    return true;
}

QString launchActivationToken()
{
    for (const char *name : {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"}) {
        const QString token = qEnvironmentVariable(name);
        if (isActivationToken(token))
            return token;
    }
    return {};
}

quint32 startupIdTime(const QString &startupId)
{
    const qsizetype at = startupId.lastIndexOf(QLatin1String("_TIME"));
    if (at < 0)
        return 0;
    bool ok = false;
    const quint32 time = startupId.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

void activateWithToken(QWindow &window, const QString &token)
{
    if (!isActivationToken(token)) {
        window.requestActivate();
        return;
    }
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) {
        activateOnX11(window, token.toLatin1());
    } else if (platform.startsWith(QLatin1String("wayland"))) {
        // The Wayland platform activates with the token it finds here, and takes it out;
        // where the compositor has no activation protocol it stays, and goes now, so no
        // program started later inherits it.
        qputenv("XDG_ACTIVATION_TOKEN", token.toLatin1());
        window.requestActivate();
        qunsetenv("XDG_ACTIVATION_TOKEN");
    } else {
        window.requestActivate();
    }
}

void nameLaunchSequence(QWindow &window, const QString &startupId)
{
    if (!isActivationToken(startupId) || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (xcb_connection_t *connection = x11 ? x11->connection() : nullptr)
        setStartupIdProperty(connection, xcb_window_t(window.winId()), startupId.toLatin1());
}

} // namespace Vorel
