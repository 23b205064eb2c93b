#pragma once

#include "desktop/Keyring.h"
#include "remote/RemoteServer.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace Vorel {

class PasswordKeychain;
class ServerStore;

struct ConnectViewServices
{
    ServerStore *servers = nullptr;       // required: the saved list
    PasswordKeychain *keychain = nullptr; // none: no secret is read, Remove keeps it
    // The road; true once the session is open.
    std::function<QFuture<bool>(const RemoteServer &, const std::optional<QString> &, bool)>
        connectAndOpen;
    // Called once a connection from this form succeeded.
    std::function<void()> onConnected;
};

// The connect form: the saved servers on the left, the SFTP or S3 fields of one server
// on the right, and Connect. It edits one record; the secret (password or secret key)
// is kept beside it, never in it.
//
// A saved server's secret is read from the keyring off the main thread. An answer is
// used only while the form still shows that same server (its id and its keyring item)
// and the secret field was not typed into since, so one server's secret never fills
// another's form; Connect waits while a read is out.
class ConnectView final : public QWidget
{
    Q_OBJECT
public:
    ConnectView(const RemoteServer &server,
                ConnectViewServices services,
                QWidget *parent = nullptr);
    ~ConnectView() override;

    // "s3." + region + ".amazonaws.com", the region as it stands (also empty).
    static QString defaultS3Endpoint(const QString &region);

    const RemoteServer &server() const { return m_server; }
    QString password() const { return m_password; }
    bool remember() const { return m_remember; }
    bool isConnecting() const { return m_connecting; }
    // Whether the fields allow Connect (apart from a running connection or a pending
    // secret read): S3 needs bucket, endpoint, key id and secret; SFTP a server, a
    // user and a port from 1 to 65535. Texts count as they stand, blanks included.
    bool canConnect() const;
    bool isReadingSecret() const { return m_pendingRead.has_value(); }
    QList<RemoteServer> savedServers() const { return m_saved; }

    // What the user does, for the widgets and for tests.
    void chooseKind(RemoteServer::Kind kind);
    void chooseSavedServer(int row);
    void removeSavedServer(int row);
    // The Connect button: trims the server, user and bucket of spaces and tabs at both
    // ends, then takes the road with the record and remember as they stand now.
    void connectToServer();

Q_SIGNALS:
    void connectingChanged(bool connecting);
    // A keyring answer arrived (used or dropped).
    void secretReadFinished();

private:
    struct PendingRead
    {
        quint64 number = 0;
        QUuid id;
        KeyringQuery item;
        bool typedOver = false; // the user typed a secret meanwhile
    };

    void buildWidgets();
    QWidget *buildSavedColumn();
    QWidget *buildSftpPage();
    QWidget *buildS3Page();
    // A text field bound to one text of the record.
    QLineEdit *addServerField(QFormLayout &layout,
                              const QString &label,
                              const QString &objectName,
                              QString RemoteServer::*field);
    void reloadSaved();
    // Writes the record into the widgets where they differ (a field being typed in
    // keeps its cursor).
    void refreshFields();
    void refreshState();
    void serverEdited();
    void setPasswordText(const QString &text);
    void setConnecting(bool connecting);
    void secretArrived(const PendingRead &read, const std::optional<QString> &secret);

    RemoteServer m_server;
    QString m_password;
    bool m_showsPassword = false;
    bool m_remember = true;
    bool m_connecting = false;
    QList<RemoteServer> m_saved;
    ConnectViewServices m_services;

    quint64 m_readCounter = 0;
    std::optional<PendingRead> m_pendingRead;
    // The keyring item the secret field was filled from, while it holds that secret
    // untouched: when the server fields move to another item the secret goes, so it
    // is never sent to, or saved for, another server.
    std::optional<KeyringQuery> m_filledFrom;

    QListWidget *m_savedList = nullptr;
    QLabel *m_savedHint = nullptr;
    QComboBox *m_kind = nullptr;
    QStackedWidget *m_pages = nullptr;
    QLineEdit *m_sftpHost = nullptr;
    QLineEdit *m_port = nullptr;
    QLineEdit *m_sftpUser = nullptr;
    QComboBox *m_signIn = nullptr;
    QWidget *m_sftpPasswordRow = nullptr;
    QLabel *m_sftpPasswordLabel = nullptr;
    QLabel *m_keysCaption = nullptr;
    QLineEdit *m_sftpPassword = nullptr;
    QPushButton *m_sftpShow = nullptr;
    QLineEdit *m_bucket = nullptr;
    QLineEdit *m_region = nullptr;
    QLineEdit *m_endpoint = nullptr;
    QLineEdit *m_keyId = nullptr;
    QLineEdit *m_secretKey = nullptr;
    QPushButton *m_s3Show = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_path = nullptr;
    QCheckBox *m_rememberBox = nullptr;
    QProgressBar *m_busy = nullptr;
    QPushButton *m_connect = nullptr;
};

} // namespace Vorel
