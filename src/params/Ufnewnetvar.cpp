/*
 * Dialog for entering a new network variable or changing an existing one: its index, group, PLC
 * and description. Given a variable, the constructor fills the fields from it and remembers its
 * key; without one, it fills them from the ini section and suggests the index after the last one
 * remembered. EditIndexChange runs on every change of the index or group text and enables OK only
 * for a parsable index, an acceptable group and a key that is free or the variable's own. done
 * writes the fields back to the ini for both OK and cancel, while showEvent restores the position
 * and places the two buttons by hand in PanelBot.
 */
#include "params/Ufnewnetvar.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "params/Paramproject.h"
#include "params/Viewnetvar.h"
#include "shell/Fastini.h"
#include "shell/Funcpos.h"
#include "shell/Settings.h"

TFormNewNetVar *FormNewNetVar = nullptr;

namespace {

const QString kSection = QStringLiteral("FormNewNetVar");

// Shows the stored signed index as unsigned, e.g. -1 is shown as "4294967295".
QString UnsignedText(qint32 index)
{
    return QString::number(quint32(index));
}

// Trims what the original trimming takes: every character up to the blank,
// control characters included.
QString TrimBlanksAndControls(const QString &text)
{
    // Every code unit at or below 0x20 counts as blank, from either end.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20)
        ++first;
    while (last > first && text[last - 1].unicode() <= 0x20)
        --last;
    return text.mid(first, last - first);
}

} // namespace

// Accepts 0..4294967295, or a minus sign with 0..2147483648, and returns the 32-bit pattern. For
// example, "4294967295" and "-1" both give -1, and "-2147483649" is refused. An empty text or a
// bare sign gives nullopt.
std::optional<qint32> ParseNetVarIndex(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    if (i == t.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checking after each digit keeps the qint64 from overflowing, however many digits are
        // typed.
        if (value > qint64(0xFFFFFFFFu))
            return std::nullopt;
    }
    if (negative) {
        if (value > qint64(1) << 31)
            return std::nullopt;
        value = -value;
    }
    // The cast keeps the bit pattern: "4294967291" and "-5" give the same key.
    return qint32(quint32(value));
}

TFormNewNetVar::TFormNewNetVar(QWidget *owner, const TNetVar *variable)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setObjectName(kSection);
    setWindowTitle(QStringLiteral("Новая сетевая переменная"));
    resize(330, 300);

    auto *layout = new QVBoxLayout(this);

    GroupBoxIndex = new QGroupBox(QStringLiteral("Номер переменной"), this);
    GroupBoxIndex->setObjectName(QStringLiteral("GroupBoxIndex"));
    auto *indexRow = new QHBoxLayout(GroupBoxIndex);
    EditIndex = new QLineEdit(GroupBoxIndex);
    EditIndex->setObjectName(QStringLiteral("EditIndex"));
    indexRow->addWidget(EditIndex, 1);
    auto *arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    UpDownIndexUp = new QToolButton(GroupBoxIndex);
    UpDownIndexUp->setObjectName(QStringLiteral("UpDownIndexUp"));
    UpDownIndexUp->setArrowType(Qt::UpArrow);
    UpDownIndexDown = new QToolButton(GroupBoxIndex);
    UpDownIndexDown->setObjectName(QStringLiteral("UpDownIndexDown"));
    UpDownIndexDown->setArrowType(Qt::DownArrow);
    for (QToolButton *arrow : {UpDownIndexUp, UpDownIndexDown}) {
        arrow->setAutoRepeat(true);
        arrow->setFixedSize(18, 12);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrows->addWidget(arrow);
    }
    indexRow->addLayout(arrows);
    layout->addWidget(GroupBoxIndex);

    GroupBoxGroup = new QGroupBox(QStringLiteral("Номер группы"), this);
    GroupBoxGroup->setObjectName(QStringLiteral("GroupBoxGroup"));
    auto *groupRow = new QHBoxLayout(GroupBoxGroup);
    UpDownGroup = new QSpinBox(GroupBoxGroup);
    UpDownGroup->setObjectName(QStringLiteral("UpDownGroup"));
    // The whole 16-bit group: a narrower range would change a stored key
    // behind the user's back.
    UpDownGroup->setRange(0, 65535);
    groupRow->addWidget(UpDownGroup);
    layout->addWidget(GroupBoxGroup);

    GroupBoxPlc = new QGroupBox(QStringLiteral("PLC"), this);
    GroupBoxPlc->setObjectName(QStringLiteral("GroupBoxPlc"));
    auto *plcRow = new QHBoxLayout(GroupBoxPlc);
    ComboBoxPlcName = new QComboBox(GroupBoxPlc);
    ComboBoxPlcName->setObjectName(QStringLiteral("ComboBoxPlcName"));
    ComboBoxPlcName->setEditable(false);
    plcRow->addWidget(ComboBoxPlcName);
    layout->addWidget(GroupBoxPlc);

    GroupBoxDescr = new QGroupBox(QStringLiteral("Описание"), this);
    GroupBoxDescr->setObjectName(QStringLiteral("GroupBoxDescr"));
    auto *descrRow = new QHBoxLayout(GroupBoxDescr);
    EditDescr = new QLineEdit(GroupBoxDescr);
    EditDescr->setObjectName(QStringLiteral("EditDescr"));
    descrRow->addWidget(EditDescr);
    layout->addWidget(GroupBoxDescr);
    layout->addStretch(1);

    PanelBot = new QWidget(this);
    PanelBot->setObjectName(QStringLiteral("PanelBot"));
    PanelBot->setFixedHeight(44);
    layout->addWidget(PanelBot);
    ButtonOk = new QPushButton(QStringLiteral("OK"), PanelBot);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Отмена"), PanelBot);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setAutoDefault(false);

    connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(UpDownIndexUp, &QToolButton::clicked, this, [this] { UpDownIndexClick(true); });
    connect(UpDownIndexDown, &QToolButton::clicked, this, [this] { UpDownIndexClick(false); });
    // Connected before the edits are filled: the check runs then too.
    connect(EditIndex, &QLineEdit::textChanged, this, &TFormNewNetVar::EditIndexChange);
    // The spin box reports new values; its edit also text it cannot take (an
    // emptied edit), which the spin box's own signals skip.
    connect(UpDownGroup, &QSpinBox::textChanged, this, &TFormNewNetVar::EditIndexChange);
    if (auto *groupEdit = UpDownGroup->findChild<QLineEdit *>())
        connect(groupEdit, &QLineEdit::textChanged, this, &TFormNewNetVar::EditIndexChange);

    PrepareForm(this);

    // m_variable must be set before the fields are filled, because each fill already runs
    // EditIndexChange, which needs it to recognise the variable's own key.
    if (variable)
        m_variable = TNetVarKey{variable->Index, variable->Group};

    QStringList titles;
    if (const TParamProject *project = ParamProject()) {
        titles = project->PlcTitles();
        m_plcNames = project->PlcNames();
    } else {
        m_plcNames.clear();
    }
    // The blank first item means "no PLC". Prepending to both lists keeps combo item k aligned
    // with m_plcNames[k].
    titles.prepend(QString());
    m_plcNames.prepend(QString());
    ComboBoxPlcName->addItems(titles);

    if (variable) {
        EditIndex->setText(UnsignedText(variable->Index));
        UpDownGroup->setValue(variable->Group);
        SelectPlc(variable->PlcName);
        EditDescr->setText(variable->Description);
    } else {
        const TFastIni *ini = ParamsIni();
        const int group = ini ? ini->ReadInteger(kSection, QStringLiteral("Group"), 1) : 1;
        const int index = ini ? ini->ReadInteger(kSection, QStringLiteral("Index"), 0) : 0;
        // An out-of-range stored group wraps through quint16, e.g. 65537 becomes 1.
        UpDownGroup->setValue(quint16(group));
        // A stored 7 suggests "8"; a stored -1 (shown as 4294967295) wraps to "0".
        EditIndex->setText(QString::number(quint32(index) + 1u));
        SelectPlc(ini ? ini->ReadString(kSection, QStringLiteral("PlcName"), QString()) : QString());
        EditDescr->setText(ini ? ini->ReadString(kSection, QStringLiteral("Description"), QString()) : QString());
    }
    // Runs once more so that ButtonOk reflects the final index and group even when the last fill
    // emitted no change.
    EditIndexChange();
}

TFormNewNetVar::~TFormNewNetVar() = default;

TNetVarKey TFormNewNetVar::GetKey() const
{
    // An unparsable index gives 0 here; the key is meaningful only while OK is enabled.
    return TNetVarKey{ParseNetVarIndex(EditIndex->text()).value_or(0), quint16(UpDownGroup->value())};
}

QString TFormNewNetVar::GetPlcName() const
{
    const int item = ComboBoxPlcName->currentIndex();
    // Item 0, the blank entry, and any index outside the list both give an empty name.
    return item > 0 && item < m_plcNames.size() ? m_plcNames[item] : QString();
}

QString TFormNewNetVar::GetDescription() const
{
    return TrimBlanksAndControls(EditDescr->text());
}

void TFormNewNetVar::SelectPlc(const QString &name)
{
    int item = 0;
    if (!name.isEmpty()) {
        for (int k = 1; k < m_plcNames.size(); ++k) {
            // The first case-insensitive match wins; an empty name or no match selects the blank
            // item.
            if (m_plcNames[k].compare(name, Qt::CaseInsensitive) == 0) {
                item = k;
                break;
            }
        }
    }
    ComboBoxPlcName->setCurrentIndex(item);
}

void TFormNewNetVar::UpDownIndexClick(bool up)
{
    // Text that is no number counts as 0.
    const quint32 index = quint32(ParseNetVarIndex(EditIndex->text()).value_or(0));
    // Steps wrap through the unsigned range: 0 down gives "4294967295", and 4294967295 up gives
    // "0". The new text re-runs the check.
    EditIndex->setText(QString::number(up ? index + 1u : index - 1u));
}

void TFormNewNetVar::EditIndexChange()
{
    const std::optional<qint32> index = ParseNetVarIndex(EditIndex->text());
    // hasAcceptableInput is false for an emptied or unparsable group edit, so OK stays disabled
    // until a group is typed.
    bool ok = index.has_value() && UpDownGroup->hasAcceptableInput();
    if (ok) {
        const TNetVarKey key = GetKey();
        const bool ownKey = m_variable && m_variable->Index == key.Index && m_variable->Group == key.Group;
        // Another entry's key is refused in the change mode too: the list
        // would refuse it (TNetVarList::SetKey), and two entries with one key
        // become one at the next load.
        ok = ownKey || !NetVars.Find(key.Index, key.Group);
    }
    ButtonOk->setEnabled(ok);
}

void TFormNewNetVar::FormShow()
{
    RestoreFormPosition(this);
}

void TFormNewNetVar::FormClose()
{
    if (TFastIni *ini = ParamsIni()) {
        // Runs for cancel too, since done calls FormClose for every result.
        ini->WriteInteger(kSection, QStringLiteral("Group"), quint16(UpDownGroup->value()));
        // A number that is no number leaves the last one remembered.
        if (const std::optional<qint32> index = ParseNetVarIndex(EditIndex->text()))
            ini->WriteInteger(kSection, QStringLiteral("Index"), *index);
        ini->WriteString(kSection, QStringLiteral("PlcName"), GetPlcName());
        ini->WriteString(kSection, QStringLiteral("Description"), GetDescription());
    }
    SaveFormPosition(this);
}

void TFormNewNetVar::FormResize()
{
    const int centre = PanelBot->width() / 2;
    // Centres the buttons vertically in the 44-pixel panel, and each button is at least 75 wide.
    const int top = (PanelBot->height() - ButtonOk->sizeHint().height()) / 2;
    ButtonOk->resize(ButtonOk->sizeHint().expandedTo(QSize(75, 0)));
    ButtonCancel->resize(ButtonCancel->sizeHint().expandedTo(QSize(75, 0)));
    // The buttons sit 8 pixels either side of the panel's centre, leaving a 16-pixel gap between
    // them.
    ButtonOk->move(centre - 8 - ButtonOk->width(), top);
    ButtonCancel->move(centre + 8, top);
}

void TFormNewNetVar::done(int result)
{
    // Saved before QDialog::done, so the ini keeps the last entries whether the dialog is accepted
    // or rejected.
    FormClose();
    QDialog::done(result);
}

void TFormNewNetVar::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
    // The buttons are placed on show too, not only on a later resize.
    FormResize();
}

void TFormNewNetVar::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}
