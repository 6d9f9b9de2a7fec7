#pragma once

#include "shell/Folderview.h"

#include <QPixmap>

class QLabel;
class QLineEdit;
class QPushButton;
class QSplitter;

// The preview of the picture library: the picture scaled to fit, its
// proportions kept; empty when none was loaded.
class TPicturePreview : public QWidget
{
    Q_OBJECT
public:
    explicit TPicturePreview(QWidget *parent);
    // False (and an empty preview) when path holds no picture.
    bool Load(const QString &path);
    void Clear();
    const QPixmap &Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap m_picture;
};

// "Выбор картинки": the picture files of the project's "Pictures" folder with
// a preview. Files come in through "Импорт" (one file, with the replacement
// question) or by dropping them onto the window (new names only); the
// chosen name is the dialog's result. Modal, made by SelectPicture for one
// choice. UI thread only.
class TFormPictures : public TFolderForm
{
    Q_OBJECT
public:
    explicit TFormPictures(QWidget *owner = nullptr);
    ~TFormPictures() override;

    QWidget *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLineEdit *EditName = nullptr;
    QPushButton *ButtonNoPict = nullptr;
    QSplitter *Splitter1 = nullptr;
    TPicturePreview *Image1 = nullptr;
    QWidget *PanelBot = nullptr;
    QPushButton *ButtonImport = nullptr;
    QPushButton *ButtonSelect = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QAction *pmFill = nullptr;

    // The lines of the last drop (ImportFiles).
    TDropReport ImportReport;

    // GetProjectSubDir("Pictures"), anew at every call.
    QString Folder() const override;
    // Lists the picture files of the folder, made first when missing.
    void FillList();
    void FillFileList() override { FillList(); }
    // One dropped file: a picture type of a name new to the folder is
    // copied. True when copied, and also when the name was there already.
    bool ImportFiles(const QString &path);
    void FilesDropped(const QStringList &paths) override;

    void ListView1Click();
    void ListView1DblClick();
    void ButtonImportClick();
    void ButtonNoPictClick();
    void PopupMenu1Popup();
    void pmFillClick();

protected:
    void FormShow() override;
    void FormClose() override;
};

// The extensions the list shows (lower case, with the dot).
bool IsListedPictureName(const QString &name);

// The picture library as a chooser: name goes in as the current choice and
// comes back as the chosen file name (empty: no picture) when the user chose
// with "Выбрать" or a double click; true then. Otherwise false and name as
// it was.
bool SelectPicture(QWidget *owner, QString &name);
// True when a file of the argument's name (a name or a path) is in the open
// project's "Pictures" folder.
bool PictureExistsInProject(const QString &nameOrPath);
