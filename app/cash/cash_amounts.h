#pragma once
// The amounts typed at the drawer and the texts of a count's difference.
// A typed amount is a run of decimal digits (blanks around it allowed) that
// fits in 64 bits; anything longer is refused, never wrapped.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "data/entities/cash_count.h"

namespace pos {

// Notes and coins of the denominations form, largest first.
const QList<qint64>& cashDenominations();

// The whole number of a trimmed digits-only text; none when blank, not a
// number, signed, or too large for 64 bits.
std::optional<qint64> parseCashAmount(const QString& text);

// Sum of denomination × the number typed beside it (same order as
// cashDenominations). A blank field or one that is not a number counts 0; a
// number too large for 64 bits, or a total that would not fit, gives none.
std::optional<qint64> denominationTotal(const QStringList& fieldTexts);

enum class CashDifferenceTone { matching, shortage, over, automatic };
CashDifferenceTone cashDifferenceTone(qint64 difference);
// "Matching", "Short <money>" or "Over <money>" in the interface language.
QString cashDifferenceText(qint64 difference);
// What a recorded count says of its drawer. An automatic count (recorded at
// sign-in or sign-out while counting is not asked) holds the expected cash as
// counted: nobody counted, so it gets no verdict, only "automatic".
CashDifferenceTone cashCountTone(const CashCount& count);
// counted − expected; none when it leaves 64 bits.
std::optional<qint64> cashCountDifference(const CashCount& count);
QString cashCountVerdictText(const CashCount& count);

// "cashDeposit", "cashOwnerDraw" or "cashStoreExpense".
QString cashMovementKindKey(const QString& kind);

}  // namespace pos
