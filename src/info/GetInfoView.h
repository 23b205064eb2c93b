#pragma once

#include "info/PreviewThumbnail.h"

#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;

class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace Vorel {

class GetInfoModel;
class TagRow;
class ThumbnailCache;

// The content of a Get Info window: a header, the tag row and six collapsible
// sections drawn from one GetInfoModel. Holds nothing of its own but which
// sections are open; every change goes to one model operation.
class GetInfoView final : public QScrollArea
{
    Q_OBJECT
public:
    struct Actions
    {
        std::function<void()> commitName;         // the name field's edit ends
        std::function<void(const QUrl &)> reveal; // the "Where" link
        AnimationPlayerMaker makePlayer;          // plays an animation in the Preview
    };

    GetInfoView(GetInfoModel &model,
                ThumbnailCache *thumbnails,
                Actions actions,
                QWidget *parent = nullptr);

    // Section titles in order, and whether each is shown and expanded.
    QStringList sectionTitles() const;
    bool isSectionExpanded(const QString &title) const;
    void setSectionExpanded(const QString &title, bool expanded);
    QMessageBox *alert() const { return m_alert; }
    // Whether the name field holds a typed name not yet handed to `commitName`.
    bool hasNameEdit() const;
    // Hands a typed name to `commitName` now, once: false when there was none.
    bool commitNameEdit();
    // Drops a typed name: the field and the model show the item's name again.
    void dropNameEdit();

private:
    struct Section;
    void refresh();
    void build();
    Section *addSection(const QString &title, bool expanded);
    static void setSectionOpen(Section &section, bool open);
    void fillMoreInfo();
    void fillOpenWith();
    void fillPermissions();
    void updateAlert();

    GetInfoModel &m_model;
    ThumbnailCache *m_thumbnails;
    Actions m_actions;
    QWidget *m_content = nullptr;
    QVBoxLayout *m_sections = nullptr;
    QList<Section *> m_sectionList;
    QLabel *m_icon = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_headerSize = nullptr;
    QLabel *m_headerModified = nullptr;
    TagRow *m_tags = nullptr;
    QLabel *m_kind = nullptr;
    QLabel *m_size = nullptr;
    QPushButton *m_where = nullptr;
    QLabel *m_created = nullptr;
    QLabel *m_modified = nullptr;
    QCheckBox *m_locked = nullptr;
    QLineEdit *m_name = nullptr;
    Section *m_moreInfo = nullptr;
    Section *m_openWith = nullptr;
    Section *m_permissions = nullptr;
    QPointer<QMessageBox> m_alert;
};

} // namespace Vorel
