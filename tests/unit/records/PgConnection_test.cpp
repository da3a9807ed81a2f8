// The PostgreSQL back end against a real server: the URI comes from the
// file VANTOREL_TEST_POSTGRES_URI_FILE names (scripts/pg-cluster.sh writes
// it); without it the cases that need a server are skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "client/records/StoreLocation.h"
#include "platform/Socket.h"

namespace vantorel::records {
namespace {

// Equal in kind and value; doubles bit for bit (so -0.0 is not 0.0).
bool Same(const SqlValue& a, const SqlValue& b) {
  if (a.index() != b.index()) return false;
  if (const auto* x = std::get_if<double>(&a)) {
    std::uint64_t l, r;
    std::memcpy(&l, x, sizeof l);
    std::memcpy(&r, &std::get<double>(b), sizeof r);
    return l == r || (std::isnan(*x) && std::isnan(std::get<double>(b)));
  }
  if (const auto* x = std::get_if<Bytes>(&a)) return x->data == std::get<Bytes>(b).data;
  if (const auto* x = std::get_if<std::int64_t>(&a)) return *x == std::get<std::int64_t>(b);
  if (const auto* x = std::get_if<std::string>(&a)) return *x == std::get<std::string>(b);
  return true;  // both NULL
}

std::string Describe(const SqlValue& v) {
  if (std::holds_alternative<std::monostate>(v)) return "NULL";
  if (const auto* x = std::get_if<std::int64_t>(&v)) return "int " + std::to_string(*x);
  if (const auto* x = std::get_if<double>(&v)) {
    char text[40];
    std::snprintf(text, sizeof text, "double %.17g", *x);
    return text;
  }
  if (const auto* x = std::get_if<std::string>(&v)) return "text '" + *x + "'";
  return "bytes of " + std::to_string(std::get<Bytes>(v).data.size());
}

Bytes AllByteValues() {
  Bytes b;
  for (int i = 0; i < 256; ++i) b.data.push_back(static_cast<std::uint8_t>(i));
  return b;
}

class PgConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* file = std::getenv("VANTOREL_TEST_POSTGRES_URI_FILE");
    if (file == nullptr) GTEST_SKIP() << "VANTOREL_TEST_POSTGRES_URI_FILE is not set";
    std::string uri;
    std::ifstream in(file);
    ASSERT_TRUE(std::getline(in, uri)) << "cannot read a URI from " << file;
    StoreStatus status;
    db_ = ConnectPostgres(uri, status);
    ASSERT_TRUE(db_) << status.message;
    ASSERT_EQ(db_->Kind(), Dialect::kPostgres);
  }

  // Runs a statement that must succeed and gives its single row.
  std::vector<SqlValue> Row(const std::string& sql, const std::vector<SqlValue>& params) {
    SqlRows rows;
    const StoreStatus status = db_->Run(sql, params, &rows);
    EXPECT_TRUE(status.ok) << sql << ": " << status.message;
    EXPECT_EQ(rows.size(), 1u) << sql;
    return rows.empty() ? std::vector<SqlValue>{} : rows[0].cells;
  }

  void ExpectCells(const std::string& sql, const std::vector<SqlValue>& got,
                   const std::vector<SqlValue>& want) {
    ASSERT_EQ(got.size(), want.size()) << sql;
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_TRUE(Same(got[i], want[i]))
          << sql << " cell " << i << ": " << Describe(got[i]) << ", want " << Describe(want[i]);
    }
  }

  std::unique_ptr<SqlConnection> db_;
};

TEST_F(PgConnectionTest, ValuesSurviveStorageExactly) {
  ASSERT_TRUE(
      db_->Run("CREATE TEMP TABLE rt (i bigint, d double precision, s text, b bytea)", {}).ok);
  const struct {
    const char* column;
    SqlValue value;
  } cases[] = {
      {"i", std::int64_t{0}},
      {"i", std::numeric_limits<std::int64_t>::min()},
      {"i", std::numeric_limits<std::int64_t>::max()},
      {"d", 0.1},
      {"d", 1.0 / 3.0},
      {"d", 1e-300},
      {"d", -0.0},
      {"d", std::numeric_limits<double>::denorm_min()},
      {"d", std::numeric_limits<double>::max()},
      {"s", std::string()},
      {"s", std::string("Gr\u00fc\u00dfe, \u6e2c\u5b9a \u2713 \U0001F9EA, it's ? '' \\x")},
      {"b", Bytes{}},
      {"b", Bytes{{0, 0, 0}}},
      {"b", AllByteValues()},
      {"i", std::monostate{}},
      {"d", std::monostate{}},
      {"s", std::monostate{}},
      {"b", std::monostate{}},
  };
  for (const auto& c : cases) {
    const std::string sql =
        std::string("INSERT INTO rt (") + c.column + ") VALUES (?) RETURNING " + c.column;
    ExpectCells(sql + " with " + Describe(c.value), Row(sql, {c.value}), {c.value});
  }
}

TEST_F(PgConnectionTest, ServerTypesMapOntoCells) {
  const std::string sql =
      "SELECT 7::int2, -8::int4, 9::int8, 1.5::float4, 'Infinity'::float8, '-Infinity'::float8, "
      "'NaN'::float8, 12.25::numeric, true, false, '\\x01fe'::bytea, 'x'::text, "
      "'2024-01-02'::date, NULL::int";
  const double inf = std::numeric_limits<double>::infinity();
  ExpectCells(sql, Row(sql, {}),
              {std::int64_t{7}, std::int64_t{-8}, std::int64_t{9}, 1.5, inf, -inf,
               std::numeric_limits<double>::quiet_NaN(), 12.25, std::int64_t{1}, std::int64_t{0},
               Bytes{{0x01, 0xfe}}, std::string("x"), std::string("2024-01-02"), std::monostate{}});
}

TEST_F(PgConnectionTest, OnlyPlaceholdersOutsideQuotesAndCommentsAreNumbered) {
  const struct {
    const char* sql;
    std::vector<SqlValue> params;
    std::vector<SqlValue> want;
  } cases[] = {
      {"SELECT '?', ?::int8, 'it''s ?', ?",
       {std::int64_t{1}, std::string("x")},
       {std::string("?"), std::int64_t{1}, std::string("it's ?"), std::string("x")}},
      {"SELECT E'\\'?', ?::int8 -- ?\n", {std::int64_t{7}}, {std::string("'?"), std::int64_t{7}}},
      {"SELECT \"?\".a FROM (SELECT ?::int8 AS a) AS \"?\"", {std::int64_t{5}}, {std::int64_t{5}}},
      {"SELECT /* ? /* ? */ ? */ ?::int8", {std::int64_t{3}}, {std::int64_t{3}}},
  };
  for (const auto& c : cases) ExpectCells(c.sql, Row(c.sql, c.params), c.want);
}

TEST_F(PgConnectionTest, FailuresAreStatusesAndTheConnectionGoesOn) {
  const struct {
    const char* sql;
    std::vector<SqlValue> params;
    const char* says;
  } cases[] = {
      {"SELECT * FROM no_such_table", {}, "relation \"no_such_table\" does not exist"},
      {"SELECT ?::int4", {std::string("x")}, "invalid input syntax for type integer"},
      {"SELECT ?::float8", {std::numeric_limits<double>::quiet_NaN()}, "not a finite number"},
      {"SELECT ?::float8", {-std::numeric_limits<double>::infinity()}, "not a finite number"},
      {"SELECT ?::text", {std::string("a\0b", 3)}, "zero byte"},
      {"SELECT ?, ?", {std::int64_t{1}}, "2 placeholders but was given 1"},
  };
  for (const auto& c : cases) {
    SqlRows rows;
    const StoreStatus status = db_->Run(c.sql, c.params, &rows);
    EXPECT_FALSE(status.ok) << c.sql;
    EXPECT_NE(status.message.find(c.says), std::string::npos) << c.sql << ": " << status.message;
    EXPECT_TRUE(rows.empty()) << c.sql;
    ExpectCells("SELECT 1", Row("SELECT 1", {}), {std::int64_t{1}});
  }
}

TEST_F(PgConnectionTest, AWriteTransactionRollsBackAsAWhole) {
  ASSERT_TRUE(db_->Run("CREATE TEMP TABLE tx (v bigint)", {}).ok);
  ASSERT_TRUE(db_->BeginWrite().ok);
  ASSERT_TRUE(db_->Run("INSERT INTO tx VALUES (?)", {std::int64_t{1}}).ok);
  EXPECT_FALSE(db_->Run("INSERT INTO tx VALUES (?)", {std::string("not a number")}).ok);
  ASSERT_TRUE(db_->Run("ROLLBACK", {}).ok);
  ExpectCells("count", Row("SELECT count(*) FROM tx", {}), {std::int64_t{0}});
}

// Needs no server: nothing listens on a port that was free a moment ago.
TEST(PgConnect, AFailedConnectionSaysWhereAndWhatToCheck) {
  ASSERT_TRUE(Platform::InitSocketLayer());
  const Platform::ListenResult probe = Platform::OpenListeningSocket(0);
  ASSERT_NE(probe.socket, Platform::kInvalidSocket);
  const std::string port = std::to_string(Platform::LocalPort(probe.socket));
  Platform::CloseSocket(probe.socket);

  const struct {
    std::string uri;
    std::vector<std::string> says;
  } cases[] = {
      {"postgresql://lab@127.0.0.1:" + port + "/records",
       {"records on 127.0.0.1:" + port, "Is the server running?", "PGPASSWORD"}},
      {"postgresql://lab:s3cret@127.0.0.1:" + port + "/records", {"127.0.0.1:" + port}},
      {"postgresql://lab@127.0.0.1:notaport/records", {"127.0.0.1"}},
      {"postgresql://lab@127.0.0.1/records?nonsense=1", {"not valid"}},
  };
  for (const auto& c : cases) {
    StoreStatus status;
    EXPECT_EQ(ConnectPostgres(c.uri, status), nullptr) << c.uri;
    EXPECT_FALSE(status.ok) << c.uri;
    for (const std::string& text : c.says) {
      EXPECT_NE(status.message.find(text), std::string::npos) << c.uri << ": " << status.message;
    }
    EXPECT_EQ(status.message.find("s3cret"), std::string::npos) << status.message;
  }
}

}  // namespace
}  // namespace vantorel::records
