#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace Vorel {

class Settings;
class Updater;

// A folder path with "Choose…": the path shown with the home folder as "~".
class FolderPicker final : public QWidget
{
    Q_OBJECT
public:
    explicit FolderPicker(QWidget *parent = nullptr);
    void setPath(const QString &path);
    QString path() const { return m_path; }

Q_SIGNALS:
    // The user chose another folder.
    void pathChosen(const QString &path);

private:
    QString m_path;
    QLabel *m_label;
};

// An application path with its icon and name, "Choose…" (the application chooser) and,
// when the placeholder is "None", "Clear". An empty path shows the placeholder.
class AppPicker final : public QWidget
{
    Q_OBJECT
public:
    AppPicker(const QString &placeholder, QWidget *parent = nullptr);
    void setPath(const QString &path);
    QString path() const { return m_path; }

Q_SIGNALS:
    // The user chose another application, or cleared it (an empty path).
    void pathChosen(const QString &path);

private:
    void showPath();

    QString m_placeholder;
    QString m_path;
    QLabel *m_icon;
    QLabel *m_label;
    QPushButton *m_clear;
    quint64 m_generation = 0; // the latest reading of the application's entry
};

// The one "Settings" window: General and Integrations tabs whose controls write their
// setting the moment they change and follow changes made elsewhere. Closing hides it.
class SettingsWindow final : public QDialog
{
    Q_OBJECT
public:
    SettingsWindow(Settings &settings, Updater &updater, QWidget *parent = nullptr);

Q_SIGNALS:
    // The toggle made or unmade Vorel the folder handler for other programs.
    void defaultFileViewerChanged();

private:
    QWidget *makeGeneralTab();
    QWidget *makeIntegrationsTab();
    // Sets every control from the stored keys, without writing anything back.
    void readSettings();
    void bindToggle(QCheckBox *box, const QString &key);

    Settings &m_settings;
    Updater &m_updater;
    FolderPicker *m_newWindowFolder = nullptr;
    QComboBox *m_appIconStyle = nullptr;
    QComboBox *m_defaultViewMode = nullptr;
    QCheckBox *m_checksForUpdates = nullptr;
    AppPicker *m_terminal = nullptr;
    AppPicker *m_editor = nullptr;
    QCheckBox *m_defaultViewer = nullptr;
    QList<std::pair<QCheckBox *, QString>> m_toggles;
    bool m_reading = false;
};

} // namespace Vorel
