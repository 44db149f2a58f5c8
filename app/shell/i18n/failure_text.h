#pragma once
// The sentence a person sees when something they asked for failed. It is
// chosen from the error's kind (translated, in the interface language); a
// failure without a sentence of its own gets the caller's fallback sentence.
// The error's own text (SQLite's, the operating system's, the network's) goes
// to the log only. UI thread only.
//
//   if (r.isFailure()) showErrorSnackBar(failureSentence(r.error(), "printFailed", "A4 print"));

#include <QString>
#include <optional>

#include "data/result.h"

namespace pos {

// The text key of the error's kind when it has a sentence of its own (a
// typed error of a subsystem, or an error that carries its own key).
std::optional<QString> failureSentenceKey(const Error& error);

// Logs "<where>: <the error's text>" and returns the translated sentence of
// its kind, else the translation of fallbackKey.
QString failureSentence(const Error& error, const char* fallbackKey, const QString& where);
// The same, giving the text key (for a holder whose screen translates it).
QString failureSentenceKeyOr(const Error& error, const char* fallbackKey, const QString& where);

}  // namespace pos
