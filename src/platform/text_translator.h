// The operator's texts of the layers below the language file.
//
// Every text an operator reads is written in Catalan in the code and looked up in the
// language file (resources/language_file.h) for the session's language. The layers below
// the one that reads that file (records, locale, config and this one) cannot call it, so the
// program's start-up registers it here, and those layers ask through localText. Until one is
// registered (kivdata, tests, the first moments of a run) the Catalan text is the answer.
#pragma once

#include <string>

using TextTranslator = std::string (*)(const std::string& catalanText);

// One translator for the whole process; nullptr takes it away.
void setTextTranslator(TextTranslator translator);

// The Catalan text in the session's language, as the registered translator gives it; the
// text itself when none is registered.
std::string localText(const std::string& catalanText);
