// A throw-away PostgreSQL server for the tests of this binary: started once
// on 127.0.0.1 at a free port, in a temporary directory, removed at the end.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace tavrine::database::testing {

class PostgresServer : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  static PostgresServer& instance();
  // False when initdb and pg_ctl are not installed.
  bool available() const { return available_; }
  const std::string& failure() const { return failure_; }
  int port() const { return port_; }
  // Stops and starts the same cluster on the same port.
  bool stop();
  bool start();

  // The URL of a database of this server.
  std::string url(const std::string& database) const;
  // Runs one statement on the maintenance database; the error text or "".
  std::string admin(const std::string& sql) const;

 private:
  int run(const std::vector<std::string>& argv) const;
  std::vector<std::string> asOwner(std::vector<std::string> argv) const;

  bool available_ = false;
  std::string failure_;
  std::string bindir_;
  std::string dir_;
  int port_ = 0;
  bool root_ = false;
};

// A fresh database for one test, dropped afterwards.
class PostgresTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  PostgresServer& server() { return PostgresServer::instance(); }

  std::string database_;
  std::string url_;
};

}  // namespace tavrine::database::testing
