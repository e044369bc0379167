#include "tavrine/database/postgres_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <libpq-fe.h>

namespace tavrine::database::testing {

namespace fs = std::filesystem;

namespace {

PostgresServer* gServer = nullptr;
auto* const gRegistered = ::testing::AddGlobalTestEnvironment(gServer = new PostgresServer);

bool hasTools(const fs::path& dir) {
  return !dir.empty() && access((dir / "initdb").c_str(), X_OK) == 0 && access((dir / "pg_ctl").c_str(), X_OK) == 0;
}

std::string pgConfigBindir() {
  FILE* p = popen("pg_config --bindir 2>/dev/null", "r");
  if (!p) return "";
  char buffer[4096] = {};
  std::string out;
  while (fgets(buffer, sizeof buffer, p)) out += buffer;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string findBindir() {
  if (std::string d = pgConfigBindir(); hasTools(d)) return d;
  if (hasTools("/usr/lib/postgresql/15/bin")) return "/usr/lib/postgresql/15/bin";
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(':', start);
    std::string dir = rest.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (hasTools(dir)) return dir;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t n = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

}  // namespace

PostgresServer& PostgresServer::instance() { return *gServer; }

int PostgresServer::run(const std::vector<std::string>& argv) const {
  std::string log = dir_ + "/commands.log";
  pid_t pid = fork();
  if (pid == 0) {
    int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
    }
    int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> PostgresServer::asOwner(std::vector<std::string> argv) const {
  if (!root_) return argv;
  std::vector<std::string> out = {"runuser", "-u", "postgres", "--"};
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

void PostgresServer::SetUp() {
  bindir_ = findBindir();
  if (bindir_.empty()) return;
  available_ = true;
  root_ = geteuid() == 0;
  char pattern[] = "/tmp/tavrine-pg-XXXXXX";
  if (!mkdtemp(pattern)) {
    failure_ = "cannot make a temporary directory";
    return;
  }
  dir_ = pattern;
  if (root_) {
    passwd* pw = getpwnam("postgres");
    if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      failure_ = "cannot hand the temporary directory to the postgres user";
      return;
    }
  }
  if (run(asOwner({bindir_ + "/initdb", "-D", dir_ + "/data", "-A", "trust", "-U", "postgres", "-E", "UTF8",
                   "--locale=C", "--no-sync"})) != 0) {
    failure_ = "initdb failed; see " + dir_ + "/commands.log";
    return;
  }
  port_ = freePort();
  if (!start()) failure_ = "pg_ctl start failed; see " + dir_ + "/commands.log";
}

bool PostgresServer::start() {
  std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -c unix_socket_directories=" +
                        dir_ + " -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200";
  return run(asOwner({bindir_ + "/pg_ctl", "-w", "-t", "60", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-o",
                      options, "start"})) == 0;
}

bool PostgresServer::stop() {
  return run(asOwner({bindir_ + "/pg_ctl", "-w", "-D", dir_ + "/data", "-m", "fast", "stop"})) == 0;
}

void PostgresServer::TearDown() {
  if (dir_.empty()) return;
  if (port_ != 0) run(asOwner({bindir_ + "/pg_ctl", "-w", "-D", dir_ + "/data", "-m", "immediate", "stop"}));
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string PostgresServer::url(const std::string& database) const {
  return "postgresql://postgres@127.0.0.1:" + std::to_string(port_) + "/" + database;
}

std::string PostgresServer::admin(const std::string& sql) const {
  PGconn* c = PQconnectdb(url("postgres").c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  return error;
}

void PostgresTest::SetUp() {
  PostgresServer& s = server();
  if (!s.available()) GTEST_SKIP() << "PostgreSQL server binaries (initdb, pg_ctl) not found";
  ASSERT_EQ(s.failure(), "");
  static std::atomic<int> counter{0};
  database_ = "t" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  ASSERT_EQ(s.admin("create database " + database_), "");
  url_ = s.url(database_);
}

void PostgresTest::TearDown() {
  if (!database_.empty()) server().admin("drop database if exists " + database_ + " with (force)");
}

}  // namespace tavrine::database::testing
