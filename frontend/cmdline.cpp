#include "frontend/cmdline.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

// Only ASCII letters fold; every other byte (also one above 0x7F) keeps its value, so no two
// different option spellings outside A-Z / a-z share a code.
constexpr int32_t Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

constexpr int32_t OptionCode(unsigned char first, unsigned char second) {
  return Lower(first) * 256 + Lower(second);
}

// One row per recognised option: its two-letter code (a missing second letter counts as 0) and
// what it sets. An option with a value does not take it itself: it makes every plain token up to
// the next option a value for that setting.
struct TFE_OPTION {
  int32_t code;
  bool TFE_SETTINGS::*flag;    // turned on by the option, or null
  float TFE_SETTINGS::*value;  // set by the plain tokens that follow it, or null
  bool help;                   // shows the usage text and ends the run at once
};

const TFE_OPTION options[] = {
    {OptionCode('h', 'e'), &TFE_SETTINGS::verbose, nullptr, true},
    {OptionCode('?', 0), &TFE_SETTINGS::verbose, nullptr, true},
    {OptionCode('d', 'e'), &TFE_SETTINGS::deleteInput, nullptr, false},
    {OptionCode('v', 'e'), &TFE_SETTINGS::verbose, nullptr, false},
    {OptionCode('s', 't'), nullptr, &TFE_SETTINGS::startTrimMs, false},
    {OptionCode('e', 'n'), nullptr, &TFE_SETTINGS::endTrimMs, false},
};

const TFE_OPTION* FindOption(int32_t code) {
  for (const TFE_OPTION& row : options)
    if (row.code == code) return &row;
  return nullptr;
}

// The blanks strtod skips in the C locale.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Single-precision rounding of a double without the undefined conversion of a value beyond the
// float range: such a value rounds to the largest float or to infinity as IEEE rounding would.
float RoundToFloat(double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude > FLT_MAX)) return static_cast<float>(value);
  // Halfway between FLT_MAX and 2^128; the tie goes to 2^128 (FLT_MAX has an odd mantissa).
  const double halfway = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
  const float rounded = magnitude >= halfway ? HUGE_VALF : FLT_MAX;
  return value < 0 ? -rounded : rounded;
}

}  // namespace

float FE_ParseValue(const std::string& token) {
  const size_t n = token.size();
  size_t i = 0;
  while (i < n && IsBlank(token[i])) ++i;
  const size_t begin = i;
  if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
  size_t digits = 0;
  for (; i < n && IsDigit(token[i]); ++i) ++digits;
  if (i < n && token[i] == '.')
    for (++i; i < n && IsDigit(token[i]); ++i) ++digits;
  if (digits == 0) return 0.0f;
  size_t end = i;
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (token[j] == '+' || token[j] == '-')) ++j;
    size_t exponentDigits = 0;
    for (; j < n && IsDigit(token[j]); ++j) ++exponentDigits;
    if (exponentDigits > 0) end = j;
  }

  // strtod reads only what was validated above, so forms it knows beyond plain decimals (inf,
  // nan, hexadecimal) never reach it. It takes the locale's decimal point; the program leaves
  // the locale at "C", but should a caller change it the point is translated so that the value
  // stays the same.
  std::string number = token.substr(begin, end - begin);
  const char* point = std::localeconv()->decimal_point;
  if (point != nullptr && point[0] != '\0' && std::string(point) != ".") {
    const size_t at = number.find('.');
    if (at != std::string::npos) number.replace(at, 1, point);
  }
  return RoundToFloat(std::strtod(number.c_str(), nullptr));
}

FE_ScanResult FE_HandleToken(const std::string& token, TFE_SCANNER* scanner,
                             TFE_SETTINGS* settings) {
  if (!token.empty() && (token[0] == '-' || token[0] == '/')) {
    const auto letter = [&token](size_t at) -> unsigned char {
      return at < token.size() ? static_cast<unsigned char>(token[at]) : 0;
    };
    scanner->previousCode = OptionCode(letter(1), letter(2));
    const TFE_OPTION* option = FindOption(scanner->previousCode);
    if (option == nullptr) return FE_SCAN_DONE;
    if (option->flag != nullptr) settings->*(option->flag) = true;
    return option->help ? FE_SCAN_HELP : FE_SCAN_DONE;
  }

  // A plain token does not end a pending value: every plain token after -start, up to the next
  // option, is a start value, and the last one counts.
  const TFE_OPTION* previous = FindOption(scanner->previousCode);
  if (previous != nullptr && previous->value != nullptr)
    settings->*(previous->value) = FE_ParseValue(token);
  else if (settings->inputName.empty())
    settings->inputName = token;
  else
    settings->outputName = token;
  return FE_SCAN_DONE;
}

FE_ScanResult FE_ScanCommandLine(const char* text, TFE_SETTINGS* settings) {
  const char* p = text != nullptr ? text : "";
  TFE_SCANNER scanner;

  for (;;) {
    while (*p == ' ') ++p;
    if (*p == '\0') return FE_SCAN_DONE;

    // Only the space separates tokens. A quoted token runs to the next double quote (or to the
    // end of the text); whatever directly follows that quote begins a new token.
    std::string token;
    if (*p == '"') {
      const char* begin = ++p;
      while (*p != '\0' && *p != '"') ++p;
      token.assign(begin, p);
      if (*p == '"') ++p;
    } else {
      const char* begin = p;
      while (*p != '\0' && *p != ' ') ++p;
      token.assign(begin, p);
    }

    if (FE_HandleToken(token, &scanner, settings) == FE_SCAN_HELP) return FE_SCAN_HELP;
  }
}

bool FE_ParseStrictValue(const std::string& word, float* value) {
  const size_t n = word.size();
  size_t i = 0;
  size_t digits = 0;
  for (; i < n && IsDigit(word[i]); ++i) ++digits;
  if (i < n && word[i] == '.')
    for (++i; i < n && IsDigit(word[i]); ++i) ++digits;
  if (digits == 0) return false;
  if (i < n && (word[i] == 'e' || word[i] == 'E')) {
    ++i;
    if (i < n && (word[i] == '+' || word[i] == '-')) ++i;
    size_t exponentDigits = 0;
    for (; i < n && IsDigit(word[i]); ++i) ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (i != n) return false;
  *value = FE_ParseValue(word);
  return true;
}

namespace {

// The words of the POSIX command line. A long name matches when the word's name is a prefix of
// it at least `shortest` letters long, in either case.
enum FE_OptionKind { FE_OPTION_FLAG, FE_OPTION_VALUE, FE_OPTION_HELP, FE_OPTION_VERSION };

struct TFE_WORD_OPTION {
  const char* name;
  size_t shortest;
  FE_OptionKind kind;
  bool TFE_SETTINGS::*flag;
  float TFE_SETTINGS::*value;
};

const TFE_WORD_OPTION wordOptions[] = {
    {"start", 2, FE_OPTION_VALUE, nullptr, &TFE_SETTINGS::startTrimMs},
    {"end", 2, FE_OPTION_VALUE, nullptr, &TFE_SETTINGS::endTrimMs},
    {"verbose", 2, FE_OPTION_FLAG, &TFE_SETTINGS::verbose, nullptr},
    {"delete", 2, FE_OPTION_FLAG, &TFE_SETTINGS::deleteInput, nullptr},
    {"gapless", 2, FE_OPTION_FLAG, &TFE_SETTINGS::gapless, nullptr},
    {"help", 2, FE_OPTION_HELP, nullptr, nullptr},
    {"version", 4, FE_OPTION_VERSION, nullptr, nullptr},
};

const TFE_WORD_OPTION* FindWordOption(const std::string& name) {
  for (const TFE_WORD_OPTION& option : wordOptions) {
    const std::string full = option.name;
    if (name.size() < option.shortest || name.size() > full.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = Lower(static_cast<unsigned char>(name[i])) == full[i];
    if (same) return &option;
  }
  return nullptr;
}

FE_ParseResult Refuse(std::string* error, const std::string& text) {
  if (error != nullptr) *error = text;
  return FE_PARSE_ERROR;
}

}  // namespace

FE_ParseResult FE_ParseArguments(int count, const char* const* arguments, TFE_SETTINGS* settings,
                                 std::string* error) {
  bool optionsEnded = false;
  int names = 0;
  for (int i = 0; i < count; ++i) {
    const std::string word = arguments[i] != nullptr ? arguments[i] : "";
    const bool isOption = !optionsEnded && word.size() > 1 && word[0] == '-';
    if (!isOption) {
      if (word.empty()) return Refuse(error, "an empty word is no file name");
      if (names == 2) return Refuse(error, "too many file names: \"" + word + "\" is a third one");
      (names == 0 ? settings->inputName : settings->outputName) = word;
      ++names;
      continue;
    }
    if (word == "--") {
      optionsEnded = true;
      continue;
    }
    if (word == "-h" || word == "-?") return FE_PARSE_HELP;
    if (word == "-V") return FE_PARSE_VERSION;

    const size_t dashes = word.compare(0, 2, "--") == 0 ? 2 : 1;
    const size_t equals = word.find('=');
    const std::string name = word.substr(dashes, equals == std::string::npos ? std::string::npos
                                                                               : equals - dashes);
    const std::string spelled = word.substr(0, equals);
    const TFE_WORD_OPTION* option = FindWordOption(name);
    if (option == nullptr)
      return Refuse(error, "unrecognised option \"" + word + "\" (sarvelin --help lists them)");
    if (option->kind != FE_OPTION_VALUE && equals != std::string::npos)
      return Refuse(error, "option \"" + spelled + "\" takes no value");
    switch (option->kind) {
      case FE_OPTION_HELP:
        return FE_PARSE_HELP;
      case FE_OPTION_VERSION:
        return FE_PARSE_VERSION;
      case FE_OPTION_FLAG:
        settings->*(option->flag) = true;
        break;
      case FE_OPTION_VALUE: {
        std::string value;
        if (equals != std::string::npos) {
          value = word.substr(equals + 1);
        } else if (i + 1 < count) {
          value = arguments[++i] != nullptr ? arguments[i] : "";
        } else {
          return Refuse(error, "option \"" + spelled + "\" needs a number of milliseconds");
        }
        float ms = 0.0f;
        if (!FE_ParseStrictValue(value, &ms))
          return Refuse(error, "option \"" + spelled + "\" needs a number of milliseconds, not \"" +
                                   value + "\"");
        settings->*(option->value) = ms;
        break;
      }
    }
  }
  return FE_PARSE_RUN;
}

const char* const FE_POSIX_SEPARATORS = "/";
const char* const FE_WINDOWS_SEPARATORS = "\\/:";

std::string FE_DefaultOutputName(const std::string& inputName, const char* separators) {
  const size_t separator = inputName.find_last_of(separators);
  const size_t component = separator == std::string::npos ? 0 : separator + 1;
  const size_t dot = inputName.rfind('.');
  const bool extension = dot != std::string::npos && dot > component;
  return (extension ? inputName.substr(0, dot) : inputName) + ".wav";
}
