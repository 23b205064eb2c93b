/*
 * Turns a typed server address into a filled-in server handed to a callback, or into a URL the
 * desktop opens. The prompt only collects text: what is in its field goes to its callback as it
 * stands, while trimming, checking and storing happen in acceptServerAddress. The two address
 * functions share one setting, "lastServer", which one writes and the other reads back as the next
 * starting text.
 */
#include "app/ConnectToServer.h"

#include "connect/ConnectView.h"
#include "model/Settings.h"
#include "model/TextFolding.h"
#include "widgets/FocusReturn.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace Vorel {

namespace {

QString tr(const char *text) { return QCoreApplication::translate("ConnectToServer", text); }

QString loginName()
{
    // The entry lies in static storage that a later passwd call may overwrite, so the name is
    // copied into a QString at once. The environment is asked only when the user id has no entry.
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

QString lastServerAddress(const Settings &settings)
{
    if (!settings.isStored(SettingsKey::lastServer))
        return u"smb://"_s;
    return settings.stringValue(SettingsKey::lastServer);
}

bool acceptServerAddress(Settings &settings,
                         const QString &text,
                         const std::function<void(const RemoteServer &)> &showConnectWindow)
{
    const QString trimmed = trimmedSpacesAndTabs(text);
    // Strict parsing rejects malformed text instead of repairing it. "nas.local/share" still
    // parses, as a relative path, which is why the scheme and host are checked as well.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        QApplication::beep();
        return false;
    }
    settings.setValue(SettingsKey::lastServer,
                      url.password().isEmpty() ? trimmed : url.toString(QUrl::RemovePassword));
    const QString scheme = url.scheme();
    if (scheme == u"sftp" || scheme == u"ssh") {
        RemoteServer server = RemoteServer::makeNew();
        server.kind = RemoteServer::Kind::Sftp;
        server.name.clear();
        server.host = url.host();
        server.port = url.port(22);
        server.user = url.userName().isEmpty() ? loginName() : url.userName();
        server.path = url.path(QUrl::FullyDecoded);
        server.usesPassword = true;
        server.bucket.clear();
        server.region = u"us-east-1"_s;
        if (showConnectWindow)
            showConnectWindow(server);
        return true;
    }
    if (scheme == u"s3") {
        // s3://[access-key@]bucket[/folder]: the bucket on the default endpoint; the
        // form takes the rest.
        RemoteServer server = RemoteServer::makeNew();
        server.kind = RemoteServer::Kind::S3;
        server.name.clear();
        server.bucket = url.host();
        server.region = u"us-east-1"_s;
        server.host = ConnectView::defaultS3Endpoint(server.region);
        server.port = url.port(443);
        server.user = url.userName();
        server.path = url.path(QUrl::FullyDecoded);
        server.usesPassword = false;
        if (showConnectWindow)
            showConnectWindow(server);
        return true;
    }
    // smb, nfs, dav…: the desktop mounts or opens them with its own handler.
    QDesktopServices::openUrl(url);
    return true;
}

void askForServerAddress(const QString &initial,
                         QWidget *parent,
                         std::function<void(const QString &)> answered)
{
    // On the heap, since the prompt is not waited for and must outlive this function.
    auto *prompt = new QDialog(parent);
    QDialog &dialog = *prompt;
    dialog.setObjectName(u"connectToServerPrompt"_s);
    dialog.setWindowTitle(tr("Connect to Server"));
    dialog.setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(&dialog);
    auto *message = new QLabel(u"<b>%1</b>"_s.arg(tr("Connect to Server")), &dialog);
    auto *informative = new QLabel(tr("Enter a server address, for example %1, %2 or %3")
                                       .arg(u"smb://nas.local/share"_s, u"sftp://user@host"_s,
                                            u"s3://bucket"_s),
                                   &dialog);
    informative->setWordWrap(true);
    auto *field = new QLineEdit(initial, &dialog);
    field->setObjectName(u"serverAddressField"_s);
    field->setAccessibleName(tr("Server Address"));
    field->setMinimumWidth(320);
    auto *buttons = new QDialogButtonBox(&dialog);
    QPushButton *connectButton = buttons->addButton(tr("Connect"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QDialogButtonBox::Cancel);
    connectButton->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(message);
    layout->addWidget(informative);
    layout->addWidget(field);
    layout->addWidget(buttons);
    field->setFocus();
    // The text is read when the dialog is accepted, not now. The callback is moved into the
    // connection, which ends with the prompt.
    QObject::connect(prompt, &QDialog::accepted, prompt,
                     [field, answered = std::move(answered)] { answered(field->text()); });
    FocusReturn::show(dialog);
}

} // namespace Vorel
