/*
 * Turns the command line into TSimOptions and holds the usage text. Small validators judge the
 * text of single options before CLI11 converts it, with messages in the program's own words.
 * ParseSimOptions declares the options, lets CLI11 fill them in, and then checks what concerns
 * several options together, such as repeated ports or --kind beside --fleet. Default ports are
 * filled in last, after it is noted whether the user gave some.
 */
#include "SimOptions.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include "FleetTarget.h"
#include "address/Ipv4Address.h"

namespace kvl::sim {

namespace {

// At least one digit is required, so "" and "." fail. With `point` set, "5." and ".5" pass, but
// signs, blanks and exponents do not.
bool IsDecimal(const std::string& text, bool point) {
  return text.find_first_of("0123456789") != std::string::npos &&
         text.find_first_not_of(point ? "0123456789." : "0123456789") == std::string::npos &&
         std::count(text.begin(), text.end(), '.') <= 1;
}

// Decimal digits from `least` to `most`; CLI11's conversion alone would also
// take a sign, hexadecimal and, with a leading zero, octal.
CLI::Validator WholeNumber(int least, int most, const std::string& message) {
  const CLI::Range range(least, most);
  return CLI::Validator(
      [range, message](std::string& text) {
        const std::string given = text;
        if (IsDecimal(text, false)) {
          // "0080" becomes "80", and "000" keeps its last zero. IsDecimal has ruled out an empty
          // text, so size() - 1 cannot wrap. The original is kept in `given` for the message.
          text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
          // An empty string from a CLI11 validator means that the value is accepted.
          if (range(text).empty()) return std::string();
        }
        return message + ", not \"" + given + "\"";
      },
      "");
}

// Wraps a plain yes or no test as a validator that leaves the text unchanged.
CLI::Validator Checked(bool (*valid)(const std::string&), const std::string& message) {
  return CLI::Validator(
      [valid, message](const std::string& text) {
        return valid(text) ? std::string() : message + ", not \"" + text + "\"";
      },
      "");
}

// A flag given without a value has the result "true".
const CLI::Validator kNoValue(
    [](const std::string& text) {
      return text == "true" ? std::string() : "takes no value, not \"" + text + "\"";
    },
    "");

bool IsKind(const std::string& text) {
  return text == "ok" || text == "ck";
}

bool IsRestartSeconds(const std::string& text) {
  // IsDecimal comes first because the number conversion in CLI::Range alone would also take forms
  // such as "1e3".
  return IsDecimal(text, true) && CLI::Range(0.0, kMaxRestartSeconds)(text).empty();
}

bool IsDottedAddress(const std::string& text) {
  return IsIpAddress(text);
}

}  // namespace

// Limits and defaults are written out here as plain text, such as the 4096 units of kMaxFleetUnits
// and the 64 KiB and 1 MiB of the request reader. A change to one of those constants needs a
// change here too.
std::string SimUsage() {
  return "usage: kvl-device-sim [--kind ok|ck] [--address A] [--port P]... [--password PW]\n"
         "                      [--password-file FILE] [--any-password]\n"
         "                      [--restart-after-apply SECONDS]\n"
         "       kvl-device-sim --fleet TARGET [--ck-every K] [--port P]... [--password PW]\n"
         "                      [--password-file FILE] [--any-password]\n"
         "                      [--restart-after-apply SECONDS]\n"
         "  --kind ok|ck    the device kind its status page shows (default ok)\n"
         "  --address A     the IPv4 address to listen on (default 127.0.0.1)\n"
         "  --port P        a TCP port to listen on; give it again to serve several\n"
         "                  (default 65480; for a fleet 65480 and 80, or 65480 alone\n"
         "                  without the privileges that port 80 needs)\n"
         "  --password PW   the password of HTTP Basic authorisation (default: the\n"
         "                  configurator's setting: KVL_DEVICE_PASSWORD, its\n"
         "                  configuration file, else MEB_7413)\n"
         "  --password-file FILE\n"
         "                  the units' own passwords, in the format of the\n"
         "                  configurator's password file (a target, blanks, the\n"
         "                  password; mode 600): a unit takes the first entry that\n"
         "                  holds its address, else the password above. A unit\n"
         "                  takes the password posted to it\n"
         "  --any-password  every unit takes any password, and none, as a unit whose\n"
         "                  check is broken does (to try what a password change\n"
         "                  makes of such a unit)\n"
         "  --restart-after-apply SECONDS\n"
         "                  after each settings post it accepts, a unit refuses\n"
         "                  connections this long (up to 3600), as a restarting\n"
         "                  unit does (default 0)\n"
         "  --fleet TARGET  a unit at every loopback address of TARGET, each with its\n"
         "                  own settings and its static address as its address:\n"
         "                  A.B.C.D, A.B.C.D/N (N from 16 to 32; up to /30 without\n"
         "                  the network and broadcast addresses), A.B.C.D-E.F.G.H or\n"
         "                  A.B.C.D-H (last byte); in 127.0.0.0/8 only, at most\n"
         "                  4096 units. Only loopback clients are answered. A post\n"
         "                  that sets a unit's static address to a loopback address\n"
         "                  no other unit holds moves the unit there\n"
         "  --ck-every K    in a fleet every K-th unit is a CK unit sending to a\n"
         "                  multicast group of its own (239.1.0.1, 239.1.0.2, ...),\n"
         "                  and the OK units before it listen to that group\n"
         "                  (default: none)\n"
         "  --version       show the version\n"
         "  --help          show this text\n"
         "A request must arrive whole within 5 s, its header block within 64 KiB and\n"
         "its body within 1 MiB (431 and 413 beyond). A settings post with a value the\n"
         "unit does not offer or cannot show is answered 400 and changes nothing.\n"
         "The log (standard output) has one line per request: method, page, status,\n"
         "client text escaped as \\xHH; SIGTERM or SIGINT stops the simulator.\n";
}

// Returns the error text, or an empty one when parsing succeeded or help or version was asked for,
// so the caller must look at those two flags as well. After an error `options` may be partly
// filled.
std::string ParseSimOptions(const std::vector<std::string>& args, TSimOptions& options) {
  options = TSimOptions{};
  CLI::App app("kvl-device-sim");
  app.set_help_flag("-h,--help");
  app.set_version_flag("--version", "kvl-device-sim " KVL_VERSION)->check(kNoValue);
  // Arguments CLI11 does not know are reported below in the program's words.
  app.allow_extras();
  // The pointer is kept so that count() can later tell an option that was given from one left at
  // its default.
  CLI::Option* kind = app.add_option_function<std::string>(
                             "--kind",
                             [&options](const std::string& text) {
                               options.kind = text == "ck" ? TDeviceKind::CK : TDeviceKind::OK;
                             })
                          ->type_name("ok|ck")
                          ->check(Checked(IsKind, "must be ok or ck"));
  CLI::Option* address =
      app.add_option_function<std::string>("--address",
                                           [&options](const std::string& text) {
                                             // Written without leading zeros, which the socket
                                             // layer would read as octal.
                                             options.address = DottedAddress(IpToLongWord(text));
                                           })
          ->type_name("A")
          ->check(Checked(IsDottedAddress, "must be a dotted IPv4 address"));
  // A vector option would otherwise take all values that follow it; here "--port 80 81" leaves 81
  // over as an extra argument.
  app.add_option("--port", options.ports)
      ->type_name("P")
      ->allow_extra_args(false)
      ->transform(WholeNumber(1, 65535, "must be a number from 1 to 65535"));
  app.add_option_function<std::string>(
         "--password", [&options](const std::string& text) { options.password = text; })
      ->type_name("PW");
  app.add_option_function<std::string>(
         "--password-file", [&options](const std::string& text) { options.passwordFile = text; })
      ->type_name("FILE");
  app.add_flag("--any-password", options.anyPassword)->check(kNoValue);
  app.add_option_function<std::string>(
         "--fleet",
         [&options](const std::string& text) {
           // A validation error thrown here is a ParseError and so reaches the handler below like
           // CLI11's own. fleetTarget is set after the target has parsed, so when it is set,
           // fleetAddresses holds the result.
           if (std::string error = ParseFleetTarget(text, options.fleetAddresses); !error.empty()) {
             throw CLI::ValidationError("--fleet", error);
           }
           options.fleetTarget = text;
         })
      ->type_name("TARGET");
  CLI::Option* ckEvery = app.add_option("--ck-every", options.ckEvery)
                             ->type_name("K")
                             ->transform(WholeNumber(1, 65535, "must be a whole number from 1"));
  app.add_option("--restart-after-apply", options.restartSeconds)
      ->type_name("SECONDS")
      ->check(Checked(IsRestartSeconds, "must be seconds from 0 to 3600"));
  // By default CLI11 refuses a single-value option given twice. With this policy the last one
  // wins, so "--kind ok --kind ck" means ck, while --port goes on collecting. The loop must follow
  // the declarations, as it reaches just the options that exist by then.
  for (CLI::Option* option : app.get_options()) {
    if (option->get_name() != "--port") {
      option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }

  // CLI11 takes the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    options.help = true;
    return {};
  } catch (const CLI::CallForVersion&) {
    options.version = true;
    return {};
  } catch (const CLI::ParseError& e) {
    return e.what();
  }
  if (const std::vector<std::string> extra = app.remaining(); !extra.empty()) {
    // A lone "-" is reported as an extra argument, not as an option. The first leftover is the one
    // named.
    return (extra.front().size() > 1 && extra.front()[0] == '-' ? "unknown option: "
                                                                : "extra argument: ") +
           extra.front();
  }
  // Each port is looked up among those before it, so for 80, 81, 80 the third finds the first. The
  // comparison is between numbers, so "80" and "080" count as the same port.
  for (auto port = options.ports.begin(); port != options.ports.end(); ++port) {
    if (std::find(options.ports.begin(), port, *port) != port) {
      return "port " + std::to_string(*port) + " given twice";
    }
  }
  // The test is whether the options were given, not what they hold, so even "--kind ok", which
  // equals the default, is refused with a fleet.
  if (options.fleetTarget && (kind->count() > 0 || address->count() > 0)) {
    return "--fleet sets the addresses and kinds itself: no --address or --kind with it "
           "(--ck-every K makes every K-th unit a CK unit)";
  }
  if (ckEvery->count() > 0 && !options.fleetTarget) return "--ck-every needs --fleet";
  // This must be noted before the defaults are added, since the list is never empty afterwards.
  options.portsGiven = !options.ports.empty();
  if (!options.portsGiven) {
    options.ports.push_back(kDefaultSimPort);
    if (options.fleetTarget) options.ports.push_back(kFleetSecondPort);
  }
  return {};
}

}  // namespace kvl::sim
