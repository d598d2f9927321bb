#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace vellumline {

/// Where the service keeps its data: a file, or a PostgreSQL server that several processes share.
struct DatabaseAddress {
    enum class Kind { sqlite, postgresql };

    Kind kind = Kind::sqlite;
    QString path; ///< SQLite: the file.
    QString host; ///< PostgreSQL: a name, an address, or the folder of a socket.
    int port = 5432;
    QString name;
    QString user;
    QString password;
    QString options; ///< Further options of the connection, as libpq writes them.

    /// "sqlite:PATH", a bare PATH, or "postgresql://USER:PASSWORD@HOST:PORT/NAME?sslmode=…". With nothing to
    /// return, `problem` says why in a sentence.
    static std::optional<DatabaseAddress> from(const QString& text, QString& problem);
    static DatabaseAddress file(const QString& path);
    /// For people and logs: without the password.
    QString shown() const;
};

/// The answer to one statement. It gives the statement back when it goes, so keep it no longer than needed:
/// an unread SELECT of SQLite holds back its log.
class DatabaseAnswer {
  public:
    explicit DatabaseAnswer(QSqlQuery* query) : query_(query) {}
    DatabaseAnswer(DatabaseAnswer&& other) noexcept : query_(std::exchange(other.query_, nullptr)) {}
    DatabaseAnswer& operator=(DatabaseAnswer&&) = delete;
    ~DatabaseAnswer() {
        if (query_) {
            query_->finish();
        }
    }

    /// Whether the database did what it was told.
    explicit operator bool() const { return query_ != nullptr; }
    bool next() { return query_ && query_->next(); }
    QVariant value(int column) const { return query_->value(column); }
    qint64 number(int column) const { return query_->value(column).toLongLong(); }
    QString text(int column) const { return query_->value(column).toString(); }
    bool isNull(int column) const { return query_->value(column).isNull(); }
    /// Rows that an UPDATE, INSERT or DELETE changed; 0 when it failed.
    int changed() const { return query_ ? query_->numRowsAffected() : 0; }

  private:
    QSqlQuery* query_;
};

/// One database, with a connection of its own for each thread. Outlives the threads that use it. Statements
/// are string literals that SQLite and PostgreSQL read alike; each is prepared once for each connection. A
/// connection that PostgreSQL ended is opened again at the next statement. Nothing throws.
class Database {
  public:
    explicit Database(DatabaseAddress address);
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    const DatabaseAddress& address() const { return address_; }
    /// Makes the file and its folder when missing, connects and brings the schema up to date. A sentence for
    /// the user when that cannot be; nothing was changed then.
    std::optional<QString> open();

    DatabaseAnswer run(const char* statement, const QVariantList& values = {});
    /// Runs `work` in one transaction; false from it rolls back. SQLite takes its write lock at the start. In
    /// PostgreSQL a transaction that decides by what it read first locks the row, with an UPDATE.
    bool inTransaction(const std::function<bool()>& work);

    /// What a failure is called in a log: the database's own code, never its text, which can quote values.
    using FailureReport = std::function<void(const QString& code)>;
    void reportFailuresTo(FailureReport report) { report_ = std::move(report); }

  private:
    struct Connection;

    Connection& connection();
    std::unique_ptr<Connection> connect();
    QSqlQuery* tryOnce(Connection& connection, const char* statement, const QVariantList& values);
    void dropConnection();
    std::optional<QString> makeFile() const;

    const DatabaseAddress address_;
    /// SQLite has one writer at a time and lets others sleep for up to 100 ms between looks; here they are
    /// woken.
    std::mutex writing_;
    const quint64 id_;
    FailureReport report_;
    std::mutex connectionsMutex_;
    std::unordered_map<std::thread::id, std::unique_ptr<Connection>> connections_;
};

} // namespace vellumline
