#include "platform/text_translator.h"

namespace {
TextTranslator registeredTranslator = nullptr;
}  // namespace

void setTextTranslator(TextTranslator translator) {
  registeredTranslator = translator;
}

std::string localText(const std::string& catalanText) {
  return registeredTranslator ? registeredTranslator(catalanText) : catalanText;
}
