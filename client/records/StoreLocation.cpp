#include "client/records/StoreLocation.h"

#include <filesystem>
#include <string_view>
#include <system_error>

namespace vantorel::records {
namespace {

namespace fs = std::filesystem;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Whether a libpq URI carries a password: "scheme://user:password@host..."
// or a "password=" parameter.
bool CarriesPassword(std::string_view uri) {
  std::string_view rest = uri.substr(uri.find("://") + 3);
  const std::size_t end = rest.find_first_of("/?");
  const std::string_view authority = rest.substr(0, end);
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos && authority.substr(0, at).find(':') != std::string_view::npos) {
    return true;
  }
  const std::size_t query = uri.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view parameters = uri.substr(query + 1);
  while (!parameters.empty()) {
    const std::size_t amp = parameters.find('&');
    if (StartsWith(parameters.substr(0, amp), "password=")) return true;
    if (amp == std::string_view::npos) break;
    parameters.remove_prefix(amp + 1);
  }
  return false;
}

std::string DefaultPath(const Environment& environment, std::string& error) {
  const auto get = [&](const char* key) -> std::string {
    if (!environment) return {};
    return environment(key).value_or("");
  };
#ifdef _WIN32
  const std::string local = get("LOCALAPPDATA");
  if (!local.empty()) return local + "\\Vantorel\\lab.db";
  error = "no folder for the lab's database: LOCALAPPDATA is not set; give one with --db PATH";
  return {};
#else
  const std::string data = get("XDG_DATA_HOME");
  if (!data.empty() && data.front() == '/') return data + "/vantorel/lab.db";
  const std::string home = get("HOME");
  if (!home.empty()) return home + "/.local/share/vantorel/lab.db";
  error = "no folder for the lab's database: HOME is not set; give one with --db PATH";
  return {};
#endif
}

}  // namespace

std::optional<StoreLocation> ParseStoreLocation(const std::string& value,
                                                const Environment& environment,
                                                std::string& error) {
  StoreLocation location;
  if (StartsWith(value, "postgresql://") || StartsWith(value, "postgres://")) {
    if (CarriesPassword(value)) {
      error =
          "the database URL carries a password; leave it out and give it in PGPASSWORD or "
          "~/.pgpass instead";
      return std::nullopt;
    }
    location.kind = StoreLocation::Kind::kPostgres;
    location.target = value;
    location.display = value;
    return location;
  }
  std::string path = StartsWith(value, "sqlite:") ? value.substr(7) : value;
  if (path.empty() && StartsWith(value, "sqlite:")) {
    error = "sqlite: needs a file name, as in sqlite:lab.db";
    return std::nullopt;
  }
  if (path.empty()) path = DefaultPath(environment, error);
  if (path.empty()) return std::nullopt;
  location.target = path;
  location.display = path;
  return location;
}

std::unique_ptr<RecordStore> OpenStore(const StoreLocation& location, StoreStatus& status) {
  std::unique_ptr<SqlConnection> connection;
  if (location.kind == StoreLocation::Kind::kPostgres) {
    connection = ConnectPostgres(location.target, status);
  } else {
    // The folder of the default database is made on first use.
    std::error_code ec;
    const fs::path path(std::u8string(location.target.begin(), location.target.end()));
    if (path.has_parent_path() && !fs::exists(path.parent_path(), ec)) {
      fs::create_directories(path.parent_path(), ec);
      if (ec) {
        status = StoreStatus::Error(
            "cannot make the folder " +
            std::string(reinterpret_cast<const char*>(path.parent_path().u8string().c_str())) +
            ": " + ec.message());
        return nullptr;
      }
    }
    connection = OpenSqlite(location.target, status);
  }
  if (!connection) return nullptr;
  return RecordStore::Open(std::move(connection), status);
}

}  // namespace vantorel::records
