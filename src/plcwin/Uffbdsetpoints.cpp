// The FBD window's set point writes: one value from the set point dialog,
// all known values at once and their results; and the set points saved to
// and loaded from a file.

#include "plcwin/Uffbd.h"

#include "maps/Mapslist.h"
#include "params/Fbdsetpoint.h"
#include "params/Uffbdsetpoint.h"
#include "plc/Modbus.h"
#include "plc/Plc.h"
#include "plc/Utask.h"
#include "plcwin/Uffbdinternal.h"
#include "shell/Dialogs.h"
#include "shell/Export.h"

#include <QTreeWidget>

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <optional>

using namespace fbdwindow_detail;

namespace {

// Titles of the message boxes for success and for failure.
const QString kMessage = QStringLiteral("Сообщение");
const QString kError = QStringLiteral("Ошибка");

QString Quoted(const QString &text)
{
    // Wraps a caption or path in double quotes for the message texts.
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString QuotedList(const QStringList &names)
{
    // Each name is quoted and the names are joined with a comma and space, so A and B become "A",
    // "B".
    QStringList quoted;
    for (const QString &name : names)
        quoted << Quoted(name);
    return quoted.join(QStringLiteral(", "));
}

// The words of a set point write as they travel in a write task and its
// result: the register, then the two data words, each low byte first.
bool DecodeWrite(const QByteArray &request, TSetPointWrite &out)
{
    // Fewer than six bytes cannot hold the three words. The caller then treats the result as not
    // belonging to this window.
    if (request.size() < 6)
        return false;
    const auto word = [&](int at) {
        // Each byte is cast to uint8 first, so a byte at or above 0x80 is not sign-extended into
        // the high bits. The bytes 0x34 0x12 give the word 0x1234.
        return std::uint16_t(std::uint8_t(request[at]) | (std::uint8_t(request[at + 1]) << 8));
    };
    out.Address = word(0);
    out.ValueLow = word(2);
    out.ValueHigh = word(4);
    return true;
}

// A value within the set point's limits that a write may carry: a number
// (no NaN or infinity) between LowLimit and UpperLimit, both divided by the
// divider, the limits the right way round. The same test the dialog makes.
bool WithinLimits(const TSetPoint &point)
{
    // A NaN or an infinity would be formatted as text the parser rejects anyway; it is turned away
    // here before formatting.
    if (!std::isfinite(point.Value))
        return false;
    quint32 raw = 0;
    QString why;
    // Nine significant digits are enough to bring any float back unchanged, so the parser sees
    // exactly the stored value. Its raw result and its reason are thrown away.
    return ParseSetPointInput(point, QString::number(double(point.Value), 'g', 9), raw, why);
}

} // namespace

// ---------------------------------------------------------------------------
// Set point writes

bool TFormFbd::AskSetPointValue(const TSetPoint &setPoint, bool valueKnown, quint32 &raw, double &value)
{
    // FormFbdSetPoint points at the dialog only while it runs and is reset before the dialog is
    // freed at the end of this scope.
    auto dialog = std::make_unique<TFormFbdSetPoint>(this, setPoint, valueKnown);
    FormFbdSetPoint = dialog.get();
    int result = mrCancel;
    const bool open = RunModal([&] { result = dialog->exec(); });
    FormFbdSetPoint = nullptr;
    // When RunModal reports the window gone, nothing is handed back, even if the user pressed OK.
    const bool ok = result == mrOk && dialog->IsValueValid() && open;
    if (ok) {
        raw = dialog->EnteredRegisterValue();
        value = dialog->EnteredValue();
    }
    return ok;
}

// The index alone is not enough, because a refresh during the dialog may have replaced the list.
// The point at that index must still exist and carry the caption the dialog was opened with.
bool TFormFbd::CheckSetPointStillThere(int index, const QString &caption, QString &why) const
{
    if (!m_plc || !MapsList.FindByPlc(m_plc)) {
        why = QStringLiteral("Контроллер больше не на карте: значение не записано.");
        return false;
    }
    const TSetPoint *point = m_plc->SetPoints().Get(index);
    if (!point || point->Caption != caption) {
        why = QStringLiteral("Точки регулирования ") + Quoted(caption)
              + QStringLiteral(" больше нет в списке контроллера: значение не записано.");
        return false;
    }
    return true;
}

void TFormFbd::pmSpEditClick()
{
    int index = -1;
    const TSetPoint *selected = SelectedSetPoint(index);
    if (!selected)
        return;
    // The dialog works on its own copy: a refresh while it is open may
    // replace the controller's list.
    const TSetPoint copy = *selected;
    quint32 raw = 0;
    double value = 0;
    // Known or not, the point can still be edited. The flag only tells the dialog whether the
    // shown value was read from the controller.
    if (!AskSetPointValue(copy, IsSetPointValueKnown(index), raw, value))
        return;

    QString why;
    if (!CheckSetPointStillThere(index, copy.Caption, why)) {
        ShowMessageError(this, why, kError);
        return;
    }
    // The result is empty when the point's index lies past the last register.
    const std::optional<quint16> address = SetPointRegister(index);
    if (!address) {
        ShowMessageError(this,
                         QStringLiteral("Точка регулирования ") + Quoted(copy.Caption)
                             + QStringLiteral(" лежит за последним регистром: значение не записано."),
                         kError);
        return;
    }
    TMapTaskQueue *tasks = PlcTasks();
    if (!tasks) {
        ShowMessageError(this, QStringLiteral("Контроллер больше не на карте: значение не записано."), kError);
        return;
    }
    // The raw value is split into halves: the float 10.0 is 0x41200000, giving ValueLow 0x0000 and
    // ValueHigh 0x4120. The task then packs the register into the low half of its int32 and
    // ValueLow into the high half.
    PendingWrite = {*address, std::uint16_t(raw & 0xFFFFu), std::uint16_t(raw >> 16), copy.Caption};
    if (!tasks->AddWriteSetPoint(m_plc->State(), std::int32_t(quint32(*address) | (quint32(PendingWrite.ValueLow) << 16)),
                                 PendingWrite.ValueHigh)) {
        ShowMessageError(this,
                         QStringLiteral("Не удалось поставить запись точки регулирования ") + Quoted(copy.Caption)
                             + QStringLiteral(" в очередь:\n") + tasks->LastError(),
                         kError);
        return;
    }
    // Batch 0 marks a single write. OnSetPointWritten reports it in a box of its own.
    m_queuedWrites.push_back({PendingWrite, 0});
}

TFormFbd::TWriteBatch *TFormFbd::FindBatch(int id)
{
    // A linear search; it returns null for a batch that a newer write-all has dropped.
    for (TWriteBatch &batch : m_batches)
        if (batch.Id == id)
            return &batch;
    return nullptr;
}

bool TFormFbd::OnSetPointWritten(bool ok, const QByteArray &request)
{
    TSetPointWrite written;
    if (!DecodeWrite(request, written))
        return false;
    // The oldest write of this window with these words: results come back
    // in the order the writes were queued. A result that matches none was
    // queued elsewhere (a map box) and is not this window's to report.
    const auto it = std::find_if(m_queuedWrites.begin(), m_queuedWrites.end(),
                                 [&](const TQueuedWrite &q) { return q.Write.SameWords(written); });
    if (it == m_queuedWrites.end())
        return false;
    // The entry is copied before the erase, which invalidates the iterator.
    const TQueuedWrite queued = *it;
    m_queuedWrites.erase(it);

    if (queued.Batch == 0) {
        if (ok) {
            ShowMessageOk(this,
                          QStringLiteral("Точка регулирования ") + Quoted(queued.Write.Caption)
                              + QStringLiteral(" успешно записана в контроллер ..."),
                          kMessage);
            if (m_plc)
                m_plc->State()->SetPointValueCount = m_plc->SetPoints().Count();
        } else {
            ShowMessageError(this,
                             QStringLiteral("Не удалось записать значение точки регулирования ")
                                 + Quoted(queued.Write.Caption) + QStringLiteral(" ..."),
                             kError);
        }
        return true;
    }

    TWriteBatch *batch = FindBatch(queued.Batch);
    // A result from a dropped batch is still this window's, so true is returned, but nothing is
    // reported.
    if (!batch)
        return true;
    if (ok)
        ++batch->Written;
    else
        batch->Failed << queued.Write.Caption;
    // The report waits for the last result. With 3 writes queued and one failing, it shows Written
    // 2 and one failed caption in an error box.
    if (--batch->Outstanding > 0)
        return true;
    // The batch is copied out because erase_if invalidates the batch pointer.
    const TWriteBatch done = *batch;
    std::erase_if(m_batches, [&](const TWriteBatch &b) { return b.Id == done.Id; });
    if (done.Written > 0 && m_plc)
        m_plc->State()->SetPointValueCount = m_plc->SetPoints().Count();
    ReportBatch(done);
    return true;
}

void TFormFbd::ReportBatch(const TWriteBatch &batch)
{
    QString text = QStringLiteral("Записано точек регулирования: ") + QString::number(batch.Written);
    if (!batch.Failed.isEmpty())
        text += QStringLiteral("\nНе удалось записать: ") + QuotedList(batch.Failed);
    if (!batch.SkippedUnknown.isEmpty())
        text += QStringLiteral("\nПропущены (значение не прочитано): ") + QuotedList(batch.SkippedUnknown);
    if (!batch.SkippedLimits.isEmpty())
        text += QStringLiteral("\nПропущены (значение вне пределов): ") + QuotedList(batch.SkippedLimits);
    // Skipped points alone still give the success box; only a failed write turns it into the error
    // box.
    if (batch.Failed.isEmpty())
        ShowMessageOk(this, text, kMessage);
    else
        ShowMessageError(this, text, kError);
}

void TFormFbd::pmWriteAllClick()
{
    if (!m_plc)
        return;
    TSetPointList &list = m_plc->SetPoints();
    if (list.Count() == 0)
        return;
    TMapTaskQueue *tasks = PlcTasks();
    if (!tasks) {
        ShowMessageError(this, QStringLiteral("Контроллер больше не на карте: значения не записаны."), kError);
        return;
    }
    // A run whose answers never all came (its map thread was replaced
    // meanwhile) is given up: its writes no longer wait for a report.
    for (const TWriteBatch &old : m_batches)
        std::erase_if(m_queuedWrites, [&](const TQueuedWrite &q) { return q.Batch == old.Id; });
    m_batches.clear();

    TWriteBatch batch;
    batch.Id = m_nextBatch++;
    std::vector<TQueuedWrite> queued;
    for (int i = 0; i < list.Count(); ++i) {
        const TSetPoint &point = *list.Get(i);
        const std::optional<quint16> address = SetPointRegister(i);
        // Unknown is checked first, so a point never read is listed as unread even when it also
        // lies past the last register.
        if (!IsSetPointValueKnown(i)) {
            batch.SkippedUnknown << point.Caption;
            continue;
        }
        if (!address || !WithinLimits(point)) {
            batch.SkippedLimits << point.Caption;
            continue;
        }
        // The point's float bits, split the same way as a single write from the dialog.
        const quint32 raw = std::bit_cast<quint32>(point.Value);
        const TSetPointWrite write{*address, std::uint16_t(raw & 0xFFFFu), std::uint16_t(raw >> 16), point.Caption};
        if (!tasks->AddWriteSetPoint(m_plc->State(), std::int32_t(quint32(*address) | (quint32(write.ValueLow) << 16)),
                                     write.ValueHigh)) {
            // A write the queue refuses counts as failed at once and is not waited for.
            batch.Failed << point.Caption;
            continue;
        }
        m_queuedWrites.push_back({write, batch.Id});
        ++batch.Outstanding;
    }
    // When nothing was queued, for example 3 points that are all unread, the report comes at once
    // with 0 written and the batch is not kept.
    if (batch.Outstanding == 0) {
        ReportBatch(batch);
        return;
    }
    m_batches.push_back(batch);
}

// ---------------------------------------------------------------------------
// Set point files

void TFormFbd::pmSetPointsToFileClick()
{
    if (!m_plc)
        return;
    const QString path = SelectSaveFile(this, QString(), m_plc->GetFolderPath(),
                                        SaveDialogFilter(QStringLiteral("ini - файлы (*.ini)|*.ini")),
                                        QStringLiteral("ini"));
    // The controller may have gone while the dialog was open.
    if (path.isEmpty() || !m_plc)
        return;
    QString error;
    // Saves the controller's current list, values included whether known or not.
    if (!m_plc->SetPoints().SaveToFile(path, &error))
        ShowMessageError(this,
                         QStringLiteral("Не удалось сохранить точки регулирования в файл ") + Quoted(path)
                             + QStringLiteral(":\n") + error,
                         kError);
}

void TFormFbd::pmLoadFromFileClick()
{
    if (!m_plc)
        return;
    const QString path = SelectOpenFile(this, QString(), m_plc->GetFolderPath(), QString());
    if (path.isEmpty() || !m_plc)
        return;
    TSetPointList loaded;
    // A missing file and a file without set points get separate messages. Any result other than
    // kLoadOk is treated as holding no set points.
    const int result = loaded.LoadFromFile(path);
    if (result == TSetPointList::kLoadNoFile) {
        ShowMessageError(this, QStringLiteral("Файл") + Quoted(path) + QStringLiteral(" не найден !"), kError);
        return;
    }
    if (result != TSetPointList::kLoadOk) {
        ShowMessageError(this, QStringLiteral("Файл") + Quoted(path) + QStringLiteral(" не содержит точки регулирования !"),
                         kError);
        return;
    }
    TSetPointList &list = m_plc->SetPoints();
    // The flags must cover the whole list before any index from it is marked known.
    m_setPointKnown.resize(size_t(list.Count()), false);
    int count = 0;
    ListViewSP->setUpdatesEnabled(false);
    // Each loaded caption is matched against the rows from the top, and the first row whose point
    // is still in the list and has the same caption takes the value. If two rows share a caption,
    // only the first is filled.
    for (int k = 0; k < loaded.Count(); ++k) {
        const TSetPoint &from = *loaded.Get(k);
        if (from.Caption.isEmpty())
            continue;
        for (int row = 0; row < ListViewSP->topLevelItemCount(); ++row) {
            QTreeWidgetItem *item = ListViewSP->topLevelItem(row);
            const void *rowPoint = RowPoint(item);
            // A row without a point ends the search for this caption.
            if (!rowPoint)
                break;
            const int index = list.IndexOf(static_cast<const TSetPoint *>(rowPoint));
            if (index < 0)
                continue;
            TSetPoint *point = list.Get(index);
            // A caption came back from the file as the file stores it.
            if (!SameCaption(from.Caption, point->Caption))
                continue;
            point->Value = from.Value;
            m_setPointKnown[size_t(index)] = true;
            // Only the value column changes, and only in the list and the tree. Nothing is written
            // to the controller.
            item->setText(kColumnValue, point->FormatValue());
            ++count;
            break;
        }
    }
    ListViewSP->setUpdatesEnabled(true);
    // No message at all when no caption matched.
    if (count > 0)
        ShowMessageOk(this,
                      QStringLiteral("Прочитано ") + QString::number(count) + QStringLiteral(" точек регулирования ..."),
                      kMessage);
}
