/*
 * Builds the filter dialog on top of TFbdSettingsForm: a File menu, five rows of coefficient and
 * correction edits, a red error label and the button panel. The record passed in is copied into
 * m_filter and shown as text. After any edit, every field is checked again, and OK is enabled only
 * while all of them pass. OK builds a record from the fields and hands it to QueueWrite. Export
 * and import run a file chooser through RunModal and then write the current texts out or load them
 * back in.
 */
#include "plcwin/Uffbdfilter.h"

#include "plc/Plc.h"
#include "plc/Utask.h"
#include "shell/Dialogs.h"
#include "shell/Dirs.h"
#include "shell/Formatmask.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPalette>
#include <QPushButton>

// Cleared both when the dialog finishes and when it is destroyed.
TFormFbdFilter *FormFbdFilter = nullptr;

namespace {

constexpr int kClientWidth = 487;
constexpr int kClientHeight = 287;
constexpr int kButtonPanelHeight = 61;
// Row i starts at 56 + 30·i, so T1 sits at 56 and T5 at 176. Each 26-pixel row leaves a 4-pixel
// gap before the next one.
constexpr int kFirstRowTop = 56;
constexpr int kRowStep = 30;
constexpr int kRowHeight = 26;

const QString kFileFilter = QStringLiteral("ini файлы (*.ini)");
const QString kFileExtension = QStringLiteral("ini");

// The text is plain, so it is shown exactly as given and never read as rich text.
QLabel *MakeLabel(QWidget *parent, const QString &name, const QString &text, const QRect &bounds,
                  Qt::Alignment alignment)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(alignment);
    label->setGeometry(bounds);
    return label;
}

QLineEdit *MakeEdit(QWidget *parent, const QString &name, const QString &hint, const QRect &bounds)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setToolTip(hint);
    edit->setGeometry(bounds);
    return edit;
}

} // namespace

TFormFbdFilter::TFormFbdFilter(QWidget *owner, const TSensorFilter &filter, const TPlc &plc)
    : TFbdSettingsForm(owner, QStringLiteral("FormFbdFilter"), plc, kClientWidth, kClientHeight), m_filter(filter)
{
    setWindowTitle(QStringLiteral("Коррекция и фильтрация ДТ FBD: ") + PlcIp());

    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    mFile = MainMenu1->addMenu(QStringLiteral("Файл"));
    mFile->setObjectName(QStringLiteral("mFile"));
    mExport = mFile->addAction(QStringLiteral("Экспорт в файл ..."));
    mExport->setObjectName(QStringLiteral("mExport"));
    mImport = mFile->addAction(QStringLiteral("Импорт из файла ..."));
    mImport->setObjectName(QStringLiteral("mImport"));
    mFile->addSeparator();
    mClose = mFile->addAction(QStringLiteral("Выход"));
    mClose->setObjectName(QStringLiteral("mClose"));
    // The menu bar sits above the client area.
    const int menuHeight = MainMenu1->sizeHint().height();
    // The window is menu height plus 287 pixels. Panel1 takes 287 − 61 = 226 of them, and the 61
    // below it are left for the button panel.
    setFixedSize(kClientWidth, menuHeight + kClientHeight);
    MainMenu1->setGeometry(0, 0, kClientWidth, menuHeight);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, menuHeight, kClientWidth, kClientHeight - kButtonPanelHeight);

    const Qt::Alignment centred = Qt::AlignHCenter | Qt::AlignVCenter;
    Label4 = MakeLabel(Panel1, QStringLiteral("Label4"), QStringLiteral("Коэффициент"), QRect(196, 10, 128, 18), centred);
    Label2 = MakeLabel(Panel1, QStringLiteral("Label2"), QStringLiteral("фильтрации"), QRect(196, 28, 128, 18), centred);
    Label3 = MakeLabel(Panel1, QStringLiteral("Label3"), QStringLiteral("Коррекция"), QRect(332, 10, 146, 18), centred);
    Label5 = MakeLabel(Panel1, QStringLiteral("Label5"), QStringLiteral("изм. канала, [ом]"), QRect(332, 28, 146, 18),
                       centred);

    // Label2 to Label5 are already the column headings, so the T1 row is Label1 and rows T2 to T5
    // go on from Label6.
    static const char *const kRowLabelNames[kFilterSensors] = {"Label1", "Label6", "Label7", "Label8", "Label9"};
    for (int i = 0; i < kFilterSensors; ++i) {
        const int top = kFirstRowTop + kRowStep * i;
        RowLabels[size_t(i)] =
            MakeLabel(Panel1, QString::fromLatin1(kRowLabelNames[i]), QStringLiteral("Датчик температуры T%1").arg(i + 1),
                      QRect(8, top, 180, kRowHeight), Qt::AlignRight | Qt::AlignVCenter);
        EditF[size_t(i)] = MakeEdit(Panel1, QStringLiteral("EditF%1").arg(i + 1),
                                    QStringLiteral("Введите значение 0...1 (1.0 - нет фильтрации)"),
                                    QRect(200, top, 120, kRowHeight));
        EditC[size_t(i)] = MakeEdit(Panel1, QStringLiteral("EditC%1").arg(i + 1),
                                    QStringLiteral("Введите значение добавки в омах"), QRect(340, top, 130, kRowHeight));
    }

    // Placed one step below the last row, less 2 pixels: 56 + 30·5 − 2 = 204. Its bottom at 224
    // still fits inside Panel1's 226.
    LabelError = MakeLabel(Panel1, QStringLiteral("LabelError"), QString(),
                           QRect(8, kFirstRowTop + kRowStep * kFilterSensors - 2, kClientWidth - 16, 20), centred);
    QPalette errorPalette = LabelError->palette();
    errorPalette.setColor(QPalette::WindowText, Qt::red);
    LabelError->setPalette(errorPalette);

    MakeButtonPanel(QStringLiteral("PanelBot"), kButtonPanelHeight, false);
    connect(ButtonOk, &QPushButton::clicked, this, &TFormFbdFilter::ButtonOkClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TFormFbdFilter::ButtonCancelClick);
    connect(mExport, &QAction::triggered, this, &TFormFbdFilter::mExportClick);
    connect(mImport, &QAction::triggered, this, &TFormFbdFilter::mImportClick);
    connect(mClose, &QAction::triggered, this, &TFormFbdFilter::mCloseClick);
    connect(this, &QDialog::finished, this, &TFormFbdFilter::FormClose);

    // Coefficients are shown with three decimals and corrections as whole numbers. The edits are
    // connected only afterwards, and SetTexts makes the single EditChange call that sets m_valid
    // and the OK button. m_valid starts false.
    TFilterTexts texts;
    for (int i = 0; i < kFilterSensors; ++i) {
        texts.Coefficient[size_t(i)] = FormatFloatMask(QStringLiteral("0.000"), double(m_filter.Filter[size_t(i)]));
        texts.Correction[size_t(i)] = QString::number(m_filter.CorrectionOhm[size_t(i)]);
    }
    SetTexts(texts);
    for (int i = 0; i < kFilterSensors; ++i) {
        connect(EditF[size_t(i)], &QLineEdit::textChanged, this, &TFormFbdFilter::EditChange);
        connect(EditC[size_t(i)], &QLineEdit::textChanged, this, &TFormFbdFilter::EditChange);
    }
}

TFormFbdFilter::~TFormFbdFilter()
{
    if (FormFbdFilter == this)
        FormFbdFilter = nullptr;
}

TSensorFilter TFormFbdFilter::Filter() const
{
    TSensorFilter filter = m_filter;
    QString why;
    // Any parse reason is thrown away here, because whether the fields are valid is decided only
    // by EditChange.
    for (size_t i = 0; i < size_t(kFilterSensors); ++i) {
        ParseFilterCoefficient(EditF[i]->text(), filter.Filter[i], why);
        ParseCorrectionOhm(EditC[i]->text(), filter.CorrectionOhm[i], why);
    }
    return filter;
}

TFilterTexts TFormFbdFilter::Texts() const
{
    TFilterTexts texts;
    for (size_t i = 0; i < size_t(kFilterSensors); ++i) {
        texts.Coefficient[i] = EditF[i]->text();
        texts.Correction[i] = EditC[i]->text();
    }
    return texts;
}

void TFormFbdFilter::SetTexts(const TFilterTexts &texts)
{
    for (size_t i = 0; i < size_t(kFilterSensors); ++i) {
        // Blocking signals stops every setText from starting its own ten-field check. The single
        // EditChange call at the end covers all of them.
        const QSignalBlocker blockF(EditF[i]);
        const QSignalBlocker blockC(EditC[i]);
        EditF[i]->setText(texts.Coefficient[i]);
        EditC[i]->setText(texts.Correction[i]);
    }
    EditChange();
}

void TFormFbdFilter::EditChange()
{
    QString why;
    // Fields are checked in row order, the coefficient before the correction in each row, and the
    // first failure stops the loop. For example, a bad T3 correction with T1, T2 and the T3
    // coefficient all good shows "Коррекция T3: " followed by the parser's reason.
    for (size_t i = 0; i < size_t(kFilterSensors); ++i) {
        float coefficient = 0;
        if (!ParseFilterCoefficient(EditF[i]->text(), coefficient, why)) {
            why = QStringLiteral("Коэффициент фильтрации T%1: ").arg(i + 1) + why;
            break;
        }
        qint32 correction = 0;
        if (!ParseCorrectionOhm(EditC[i]->text(), correction, why)) {
            why = QStringLiteral("Коррекция T%1: ").arg(i + 1) + why;
            break;
        }
    }
    // OK and the error text both follow the single string that collects the reason.
    m_valid = why.isEmpty();
    ButtonOk->setEnabled(m_valid);
    LabelError->setText(why);
}

void TFormFbdFilter::ButtonOkClick()
{
    // A disabled button sends no click; the check still keeps any other way
    // of pressing it from sending a value that is not valid.
    if (!m_valid)
        return;
    const TSensorFilter filter = Filter();
    // If QueueWrite reports failure, the dialog stays open and the entered values are kept.
    if (!QueueWrite([&filter](TMapTaskQueue &tasks, const TPlcSharedStatePtr &plc) {
            return tasks.AddWriteSensorFilter(plc, filter);
        }))
        return;
    accept();
}

void TFormFbdFilter::ButtonCancelClick()
{
    reject();
}

void TFormFbdFilter::mCloseClick()
{
    close();
}

void TFormFbdFilter::mExportClick()
{
    // The texts are taken before the chooser runs its event loop.
    const TFilterTexts texts = Texts();
    QString path;
    if (!RunModal([this, &path] {
            path = SelectSaveFile(this, QStringLiteral("Экспорт в файл"), GetProjectDir(), kFileFilter,
                                  kFileExtension);
        }))
        return;
    // An empty path means nothing was chosen.
    if (path.isEmpty())
        return;
    QString error;
    // The raw field texts are written as typed, including any that are not valid.
    if (!ExportFilterFile(path, texts, error))
        ShowError(QStringLiteral("Не удалось записать файл ") + path + QStringLiteral(" !\n") + error);
}

void TFormFbdFilter::mImportClick()
{
    QString path;
    if (!RunModal([this, &path] {
            path = SelectOpenFile(this, QStringLiteral("Импорт из файла"), GetProjectDir(), kFileFilter);
        }))
        return;
    if (path.isEmpty())
        return;
    // ImportFilterFile works on the current texts. SetTexts then checks every field again, so a
    // bad value from the file disables OK.
    TFilterTexts texts = Texts();
    ImportFilterFile(path, texts);
    SetTexts(texts);
}

// Runs on finished, which covers accept, reject and close alike. The destructor clears the pointer
// only while it still names this window, so a newer window registered there is left in place.
void TFormFbdFilter::FormClose()
{
    FormFbdFilter = nullptr;
}
