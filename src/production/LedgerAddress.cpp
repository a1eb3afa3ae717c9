// Ledger addresses: SQLite paths and PostgreSQL URLs, read without ever echoing a password.
#include "production/LedgerAddress.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace varnel {
namespace {

constexpr std::array<std::string_view, 2> kPostgresSchemes = {"postgresql://", "postgres://"};

// The client library's connection parameters a ledger connection may carry. Left out: those
// that make it something other than an ordinary session (replication) or that this program sets
// from the address itself (host, port, dbname, user, password are read into their fields).
constexpr std::array<std::string_view, 34> kKnownParameters = {"hostaddr",
                                                               "passfile",
                                                               "channel_binding",
                                                               "connect_timeout",
                                                               "client_encoding",
                                                               "options",
                                                               "application_name",
                                                               "fallback_application_name",
                                                               "keepalives",
                                                               "keepalives_idle",
                                                               "keepalives_interval",
                                                               "keepalives_count",
                                                               "tcp_user_timeout",
                                                               "sslmode",
                                                               "requiressl",
                                                               "sslcompression",
                                                               "sslcert",
                                                               "sslkey",
                                                               "sslpassword",
                                                               "sslcertmode",
                                                               "sslrootcert",
                                                               "sslcrl",
                                                               "sslcrldir",
                                                               "sslsni",
                                                               "requirepeer",
                                                               "ssl_min_protocol_version",
                                                               "ssl_max_protocol_version",
                                                               "gssencmode",
                                                               "krbsrvname",
                                                               "gsslib",
                                                               "gssdelegation",
                                                               "service",
                                                               "target_session_attrs",
                                                               "load_balance_hosts"};

// Parameters whose values are secrets, like the password.
constexpr std::array<std::string_view, 2> kSecretParameters = {"password", "sslpassword"};

bool IsSecret(std::string_view name)
{
    return std::find(kSecretParameters.begin(), kSecretParameters.end(), name) != kSecretParameters.end();
}

std::optional<std::string_view> StripScheme(std::string_view location)
{
    for (const std::string_view scheme : kPostgresSchemes)
        if (location.starts_with(scheme))
            return location.substr(scheme.size());
    return std::nullopt;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// %XX decoded; a '%' not followed by two hex digits stands for itself.
std::string Decoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The part after the credentials: host, port, database and parameters. The credentials end at
// the last '@', so a password may hold any character.
std::string_view AfterCredentials(std::string_view rest)
{
    const auto at = rest.rfind('@');
    return at == std::string_view::npos ? rest : rest.substr(at + 1);
}

bool ReadPort(std::string_view text, int& port, std::string& error)
{
    int value = 0;
    const bool digits = !text.empty() && text.size() <= 5 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (digits)
        for (const char c : text)
            value = value * 10 + (c - '0');
    if (!digits || value < 1 || value > 65535) {
        error = "the port in the ledger address is not a number from 1 to 65535";
        return false;
    }
    port = value;
    return true;
}

bool ReadHostAndPort(std::string_view text, LedgerAddress& address, std::string& error)
{
    std::string_view host = text;
    if (text.starts_with('[')) { // [IPv6]:port
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            error = "the host in the ledger address has no closing ']'";
            return false;
        }
        host = text.substr(1, close - 1);
        const std::string_view tail = text.substr(close + 1);
        if (!tail.empty() && !tail.starts_with(':')) {
            error = "the ledger address has text after its host";
            return false;
        }
        if (!tail.empty() && !ReadPort(tail.substr(1), address.port, error))
            return false;
    } else if (const auto colon = text.rfind(':'); colon != std::string_view::npos) {
        host = text.substr(0, colon);
        if (!ReadPort(text.substr(colon + 1), address.port, error))
            return false;
    }
    address.host = Decoded(host);
    return true;
}

bool ReadParameter(std::string_view item, LedgerAddress& address, std::string& error)
{
    const auto equals = item.find('=');
    const std::string name = Decoded(item.substr(0, equals));
    const std::string value = equals == std::string_view::npos ? std::string() : Decoded(item.substr(equals + 1));
    if (name.empty()) {
        error = "the ledger address has a parameter without a name";
        return false;
    }
    if (equals == std::string_view::npos) {
        error = "the parameter \"" + name + "\" of the ledger address has no value";
        return false;
    }
    if (name == "host") {
        address.host = value;
    } else if (name == "port") {
        return ReadPort(value, address.port, error);
    } else if (name == "dbname") {
        address.database = value;
    } else if (name == "user") {
        address.user = value;
    } else if (name == "password") {
        address.password = value;
    } else if (std::find(kKnownParameters.begin(), kKnownParameters.end(), name) != kKnownParameters.end()) {
        // The SQL driver joins its options with ';': a value holding one would be cut.
        if (value.find(';') != std::string::npos) {
            error = "the parameter \"" + name + "\" of the ledger address cannot hold ';'";
            return false;
        }
        address.parameters.emplace_back(name, value);
    } else {
        error = "the ledger address has a parameter \"" + name + "\" that PostgreSQL does not know";
        return false;
    }
    return true;
}

std::optional<LedgerAddress> ParsePostgres(std::string_view rest, std::string& error)
{
    LedgerAddress address;
    address.postgres = true;
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) {
        const std::string_view credentials = rest.substr(0, at);
        const auto colon = credentials.find(':');
        address.user = Decoded(credentials.substr(0, colon));
        if (colon != std::string_view::npos)
            address.password = Decoded(credentials.substr(colon + 1));
    }
    std::string_view tail = AfterCredentials(rest);
    if (tail.find('#') != std::string_view::npos) {
        error = "the ledger address holds a '#' outside its password (write it as %23)";
        return std::nullopt;
    }
    std::string_view query;
    if (const auto question = tail.find('?'); question != std::string_view::npos) {
        query = tail.substr(question + 1);
        tail = tail.substr(0, question);
    }
    const auto slash = tail.find('/');
    if (slash != std::string_view::npos) {
        address.database = Decoded(tail.substr(slash + 1));
        tail = tail.substr(0, slash);
    }
    if (!tail.empty() && !ReadHostAndPort(tail, address, error))
        return std::nullopt;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        if (!item.empty() && !ReadParameter(item, address, error))
            return std::nullopt;
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return address;
}

} // namespace

std::optional<LedgerAddress> ParseLedgerAddress(const std::string& location, std::string& error)
{
    if (const auto rest = StripScheme(location))
        return ParsePostgres(*rest, error);
    LedgerAddress address;
    address.path = location;
    for (const std::string_view prefix : {"sqlite:", "file:"})
        if (address.path.starts_with(prefix))
            address.path = address.path.substr(prefix.size());
    if (address.path.empty()) {
        error = "no ledger file named";
        return std::nullopt;
    }
    return address;
}

std::string DescribeLedgerAddress(const std::string& location)
{
    const auto rest = StripScheme(location);
    if (!rest) {
        std::string ignored;
        const auto address = ParseLedgerAddress(location, ignored);
        return "sqlite:" + (address ? address->path : std::string());
    }
    const std::string scheme = location.substr(0, location.size() - rest->size());
    std::string user;
    if (const auto at = rest->rfind('@'); at != std::string_view::npos)
        user = std::string(rest->substr(0, std::min(at, rest->find(':'))));
    std::string_view tail = AfterCredentials(*rest);
    std::string_view query;
    if (const auto question = tail.find('?'); question != std::string_view::npos) {
        query = tail.substr(question + 1);
        tail = tail.substr(0, question);
    }
    // The query as given, less the secrets' values.
    std::string kept;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view item = query.substr(0, amp);
        const std::string name = Decoded(item.substr(0, item.find('=')));
        if (!item.empty())
            kept += (kept.empty() ? "?" : "&") + (IsSecret(name) ? name + "=(not shown)" : std::string(item));
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return scheme + (user.empty() ? "" : user + "@") + std::string(tail) + kept;
}

} // namespace varnel
