// Command-line options declared once: each option's name, the value it takes, its range, its
// default (read from the settings' own defaults) and its help, from which both the parser and the
// usage text are made.
//
//   Whole(commands, "--seeds", "N", field, 1, 100000, "swipes per cell")   a whole number in a range
//   Real(commands, "--pw50", "F", field, {0.01, 10}, "pulse width ...")     a number in a range
//   Choice(commands, "--shape", "NAME", field, {...}, name, "...")         one of a list of names
//   Text(commands, "-o", "FILE", apply, "one of ...", "...")                any text the option checks
//   Flag(commands, "--quick", apply, "...")                                 no value
//
// `commands` is a mask of the commands that take the option; `field` a function that returns the
// setting the option writes, in the settings object. A default outside the option's range means
// "not given" and is not shown.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace track2cli {

inline bool ParseWhole(const char* text, long long lo, long long hi, long long& value) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < lo || v > hi) return false;
  value = v;
  return true;
}

inline bool ParseReal(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(v == v)) return false;
  value = v;
  return true;
}

inline std::string NumberText(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.12g", v);
  return text;
}

// A range of numbers; an open end excludes its bound.
struct Bounds {
  double lo;
  double hi;
  bool loOpen = false;
  bool hiOpen = false;

  bool Holds(double v) const { return (loOpen ? v > lo : v >= lo) && (hiOpen ? v < hi : v <= hi); }
  std::string Text() const {
    return "a number " + std::string(loOpen ? "above " : "from ") + NumberText(lo) +
           (hiOpen ? ", under " : loOpen ? ", up to " : " to ") + NumberText(hi);
  }
};

template <typename Settings>
struct Option {
  unsigned commands = 0;
  const char* name = "";
  const char* argument = nullptr;  // the value's name in the usage; null: a flag
  const char* help = "";
  std::string range;               // what the value may be, for the usage and the errors
  std::string byDefault;           // shown in the usage; empty: nothing shown
  bool early = false;              // applied before every other option (a preset)
  std::function<bool(Settings&, const char*)> set;  // false: the value is refused
};

template <typename Settings, typename Field>
Option<Settings> Whole(unsigned commands, const char* name, const char* argument, Field field, long long lo,
                       long long hi, const char* help) {
  Option<Settings> o;
  o.commands = commands;
  o.name = name;
  o.argument = argument;
  o.help = help;
  o.range = "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
  Settings fresh;
  const auto initial = static_cast<long long>(field(fresh));
  if (initial >= lo && initial <= hi) o.byDefault = std::to_string(initial);
  o.set = [field, lo, hi](Settings& s, const char* value) {
    long long n = 0;
    if (!ParseWhole(value, lo, hi, n)) return false;
    using T = std::remove_reference_t<decltype(field(s))>;
    field(s) = static_cast<T>(n);
    return true;
  };
  return o;
}

// A number: a whole one when the setting is a whole number, any otherwise.
template <typename Settings, typename Field>
Option<Settings> Real(unsigned commands, const char* name, const char* argument, Field field, Bounds bounds,
                      const char* help) {
  Settings fresh;
  using T = std::remove_reference_t<decltype(field(fresh))>;
  if constexpr (std::is_integral_v<T>) {
    return Whole<Settings>(commands, name, argument, field, static_cast<long long>(bounds.lo),
                           static_cast<long long>(bounds.hi), help);
  } else {
    Option<Settings> o;
    o.commands = commands;
    o.name = name;
    o.argument = argument;
    o.help = help;
    o.range = bounds.Text();
    if (bounds.Holds(field(fresh))) o.byDefault = NumberText(field(fresh));
    o.set = [field, bounds](Settings& s, const char* value) {
      double v = 0;
      if (!ParseReal(value, v) || !bounds.Holds(v)) return false;
      field(s) = v;
      return true;
    };
    return o;
  }
}

// One of `values`, named by `nameOf`.
template <typename Settings, typename Field, typename Value>
Option<Settings> Choice(unsigned commands, const char* name, const char* argument, Field field,
                        std::initializer_list<Value> values, const char* (*nameOf)(Value), const char* help) {
  Option<Settings> o;
  o.commands = commands;
  o.name = name;
  o.argument = argument;
  o.help = help;
  std::string names;
  for (Value v : values) names += (names.empty() ? "" : ", ") + std::string(nameOf(v));
  o.range = "one of " + names;
  Settings fresh;
  o.byDefault = nameOf(field(fresh));
  std::vector<Value> list(values);
  o.set = [field, list, nameOf](Settings& s, const char* value) {
    for (Value v : list) {
      if (std::string(nameOf(v)) == value) {
        field(s) = v;
        return true;
      }
    }
    return false;
  };
  return o;
}

// Any text; `apply` takes it or refuses it (`range` says what it takes, "" for anything).
template <typename Settings>
Option<Settings> Text(unsigned commands, const char* name, const char* argument,
                      std::function<bool(Settings&, const char*)> apply, std::string range, const char* help) {
  Option<Settings> o;
  o.commands = commands;
  o.name = name;
  o.argument = argument;
  o.help = help;
  o.range = std::move(range);
  o.set = std::move(apply);
  return o;
}

template <typename Settings>
Option<Settings> Flag(unsigned commands, const char* name, std::function<void(Settings&)> apply, const char* help) {
  Option<Settings> o;
  o.commands = commands;
  o.name = name;
  o.help = help;
  o.set = [apply](Settings& s, const char*) {
    apply(s);
    return true;
  };
  return o;
}

// Reads the arguments of `command` into `settings`: options of the table that `command` takes
// (each followed by its value unless a flag), and anything else not starting with "-" through
// `positional` (false: not taken). Early options are applied first, then everything in order, so
// the first wrong argument is the one reported. On an error, one line on standard error and
// false. `seen` receives the options given.
template <typename Settings>
bool ParseArguments(const std::vector<Option<Settings>>& table, unsigned command, int argc, char** argv,
                    Settings& settings, const std::function<bool(Settings&, const char*)>& positional,
                    std::set<std::string>* seen = nullptr) {
  auto find = [&](const char* name) -> const Option<Settings>* {
    for (const Option<Settings>& o : table) {
      if ((o.commands & command) != 0 && std::string(o.name) == name) return &o;
    }
    return nullptr;
  };
  for (bool early : {true, false}) {
    for (int i = 0; i < argc; ++i) {
      const Option<Settings>* option = find(argv[i]);
      if (option == nullptr) {
        if (early) continue;
        if (argv[i][0] != '-' && positional && positional(settings, argv[i])) continue;
        std::fprintf(stderr, "track2: unexpected argument %s\n", argv[i]);
        return false;
      }
      const char* value = "";
      if (option->argument != nullptr) {
        if (i + 1 >= argc) {
          if (early) continue;
          std::fprintf(stderr, "track2: %s needs a value%s%s%s\n", option->name, option->range.empty() ? "" : " (",
                       option->range.c_str(), option->range.empty() ? "" : ")");
          return false;
        }
        value = argv[++i];
      }
      if (option->early != early) continue;
      if (!option->set(settings, value)) {
        std::fprintf(stderr, "track2: bad value for %s: %s%s%s%s\n", option->name, value,
                     option->range.empty() ? "" : " (", option->range.c_str(), option->range.empty() ? "" : ")");
        return false;
      }
      if (seen != nullptr) seen->insert(option->name);
    }
  }
  return true;
}

// The options every command of the mask `commands` takes, except those whose mask is `skip`
// (listed elsewhere), one a line: name, value, help and default.
template <typename Settings>
void PrintOptions(std::FILE* out, const std::vector<Option<Settings>>& table, unsigned commands, unsigned skip) {
  for (const Option<Settings>& o : table) {
    if ((o.commands & commands) != commands || o.commands == skip) continue;
    std::string head = std::string("  ") + o.name + (o.argument != nullptr ? std::string(" ") + o.argument : "");
    if (head.size() < 24) head.resize(24, ' ');
    else head += "  ";
    std::string help = o.help;
    if (!o.byDefault.empty()) help += " (default " + o.byDefault + ")";
    std::fprintf(out, "%s%s\n", head.c_str(), help.c_str());
  }
}

}  // namespace track2cli
