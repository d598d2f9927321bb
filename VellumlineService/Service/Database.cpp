#include "VellumlineService/Service/Database.h"

#include "VellumlineService/Service/Migrations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>

namespace vellumline {

struct Database::Connection {
    QString name;
    QSqlDatabase database;
    std::unordered_map<const char*, std::unique_ptr<QSqlQuery>> prepared;
    bool inTransaction = false;
    // SQLite opens a file that may not be written for reading only, and stays with that. Opened anew before
    // the next write it is written again once it may be.
    bool refusedWrite = false;

    ~Connection() {
        prepared.clear();
        database = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
};

namespace {

std::atomic<quint64> nextDatabaseId = 1;
constexpr int sqliteReadOnly = 8;

bool execute(QSqlDatabase& database, const QString& statement) {
    QSqlQuery query(database);
    return query.exec(statement);
}

} // namespace

std::optional<DatabaseAddress> DatabaseAddress::from(const QString& text, QString& problem) {
    const bool hasScheme =
        text.startsWith(QStringLiteral("postgresql:")) || text.startsWith(QStringLiteral("postgres:"));
    if (!hasScheme) {
        const QString path = text.startsWith(QStringLiteral("sqlite:")) ? text.mid(7) : text;
        if (path.isEmpty() || path.contains(QStringLiteral("://"))) {
            problem = QStringLiteral("A database is sqlite:PATH or postgresql://USER@HOST/NAME.");
            return {};
        }
        return file(path);
    }
    const QUrl url(text, QUrl::StrictMode);
    DatabaseAddress made;
    made.kind = Kind::postgresql;
    made.host = url.host();
    made.port = url.port(5432);
    made.name = url.path(QUrl::FullyDecoded).mid(1);
    made.user = url.userName(QUrl::FullyDecoded);
    made.password = url.password(QUrl::FullyDecoded);
    if (!url.isValid() || made.name.isEmpty() || url.hasFragment()) {
        problem =
            QStringLiteral("A PostgreSQL database is postgresql://USER:PASSWORD@HOST:PORT/NAME; special "
                           "characters are percent-encoded.");
        return {};
    }
    // What libpq takes besides and cannot make this service do something else.
    static const QStringList known = {QStringLiteral("sslmode"),         QStringLiteral("sslrootcert"),
                                      QStringLiteral("sslcert"),         QStringLiteral("sslkey"),
                                      QStringLiteral("connect_timeout"), QStringLiteral("application_name"),
                                      QStringLiteral("keepalives_idle")};
    // Qt cuts the options at ";" and hands them on; what would need quoting is refused instead.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._/@:-]+$"));
    QStringList options;
    const auto items = QUrlQuery(url).queryItems(QUrl::FullyDecoded);
    for (const auto& [name, value] : items) {
        if (name == QStringLiteral("host")) {
            made.host = value;
        } else if (known.contains(name) && plain.match(value).hasMatch()) {
            options.append(name + u'=' + value);
        } else {
            problem =
                QStringLiteral("\"%1\" is not an option of a PostgreSQL address, or its value is not plain. "
                               "There are: host, %2.")
                    .arg(name, known.join(QStringLiteral(", ")));
            return {};
        }
    }
    if (!options.join(u';').contains(QStringLiteral("connect_timeout"))) {
        options.append(QStringLiteral("connect_timeout=5"));
    }
    made.options = options.join(u';');
    return made;
}

DatabaseAddress DatabaseAddress::file(const QString& path) {
    DatabaseAddress made;
    made.path = path;
    return made;
}

QString DatabaseAddress::shown() const {
    if (kind == Kind::sqlite) {
        return QStringLiteral("sqlite:") + path;
    }
    QUrl url;
    url.setScheme(QStringLiteral("postgresql"));
    url.setUserName(user);
    if (host.startsWith(u'/')) {
        url.setQuery(QStringLiteral("host=") + host);
    } else {
        url.setHost(host);
        url.setPort(port);
    }
    url.setPath(u'/' + name);
    return url.toString();
}

Database::Database(DatabaseAddress address)
    : address_(std::move(address)), id_(nextDatabaseId.fetch_add(1)) {}

// The connections end here, and not each with its thread: whoever waits with QThread for a thread's end has
// it before what is local to the thread is destroyed, so that a program that ended then met drivers which
// were being closed. Nobody uses them any more.
Database::~Database() = default;

void Database::dropConnection() {
    std::unique_ptr<Connection> dropped;
    const std::scoped_lock lock(connectionsMutex_);
    const auto mine = connections_.find(std::this_thread::get_id());
    if (mine != connections_.end()) {
        dropped = std::move(mine->second);
        connections_.erase(mine);
    }
}

std::unique_ptr<Database::Connection> Database::connect() {
    static std::atomic<quint64> number = 0;
    auto made = std::make_unique<Connection>();
    made->name = QStringLiteral("service-%1-%2").arg(id_).arg(number.fetch_add(1));
    if (address_.kind == DatabaseAddress::Kind::sqlite) {
        made->database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), made->name);
        made->database.setDatabaseName(address_.path);
        made->database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (made->database.open()) {
            execute(made->database, QStringLiteral("PRAGMA journal_mode = WAL"));
            // With WAL, NORMAL loses at most the last commits when the machine (not the program) dies, and
            // never breaks the file (sqlite.org/pragma.html#pragma_synchronous).
            execute(made->database, QStringLiteral("PRAGMA synchronous = NORMAL"));
            // No folder for temporary files is written to (see keepWritesTo).
            execute(made->database, QStringLiteral("PRAGMA temp_store = MEMORY"));
            execute(made->database, QStringLiteral("PRAGMA foreign_keys = ON"));
        }
        return made;
    }
    made->database = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), made->name);
    made->database.setHostName(address_.host);
    made->database.setPort(address_.port);
    made->database.setDatabaseName(address_.name);
    made->database.setUserName(address_.user);
    made->database.setPassword(address_.password);
    made->database.setConnectOptions(address_.options);
    if (made->database.open()) {
        execute(made->database, QStringLiteral("SET client_min_messages = warning"));
        // A lock that is held, or a server that hangs, must not hold a worker for longer than a client waits.
        execute(made->database, QStringLiteral("SET statement_timeout = 8000"));
        execute(made->database, QStringLiteral("SET idle_in_transaction_session_timeout = 30000"));
    }
    return made;
}

Database::Connection& Database::connection() {
    std::unique_ptr<Connection>* mine = nullptr;
    {
        const std::scoped_lock lock(connectionsMutex_);
        mine = &connections_[std::this_thread::get_id()]; // stays where it is when others come and go
    }
    if (!*mine || !(*mine)->database.isOpen()) {
        mine->reset();
        *mine = connect();
    }
    return **mine;
}

QSqlQuery* Database::tryOnce(Connection& connection, const char* statement, const QVariantList& values) {
    auto& query = connection.prepared[statement];
    if (!query) {
        auto made = std::make_unique<QSqlQuery>(connection.database);
        // SQLite's driver would otherwise keep every row of an answer; PostgreSQL's would mix up two open
        // ones.
        made->setForwardOnly(address_.kind == DatabaseAddress::Kind::sqlite);
        if (!made->prepare(QString::fromLatin1(statement))) {
            if (report_) {
                report_(made->lastError().nativeErrorCode());
            }
            return nullptr;
        }
        query = std::move(made);
    }
    for (int i = 0; i < values.size(); ++i) {
        query->bindValue(i, values.at(i));
    }
    if (query->exec()) {
        return query.get();
    }
    const QString code = query->lastError().nativeErrorCode();
    if (report_) {
        report_(code);
    }
    // SQLITE_READONLY; the higher bits say why (sqlite.org/rescode.html).
    if (address_.kind == DatabaseAddress::Kind::sqlite && (code.toInt() & 0xff) == sqliteReadOnly) {
        connection.refusedWrite = true;
    }
    query->finish();
    return nullptr;
}

DatabaseAnswer Database::run(const char* statement, const QVariantList& values) {
    const bool reads = qstrncmp(statement, "SELECT", 6) == 0;
    if (!reads && connection().refusedWrite && !connection().inTransaction) {
        dropConnection();
    }
    Connection& first = connection();
    if (!first.database.isOpen()) {
        return DatabaseAnswer(nullptr);
    }
    if (address_.kind == DatabaseAddress::Kind::sqlite) {
        std::unique_lock lock(writing_, std::defer_lock);
        if (!reads && !first.inTransaction) {
            lock.lock();
        }
        return DatabaseAnswer(tryOnce(first, statement, values));
    }
    if (QSqlQuery* query = tryOnce(first, statement, values)) {
        return DatabaseAnswer(query);
    }
    // Has PostgreSQL ended the connection, as it does when it restarts? Then whatever came first on it can
    // only have failed, unless it was a write: one that was sent may have been done, and is not repeated.
    if (first.inTransaction || execute(first.database, QStringLiteral("SELECT 1"))) {
        return DatabaseAnswer(nullptr);
    }
    dropConnection();
    if (!reads) {
        return DatabaseAnswer(nullptr);
    }
    Connection& second = connection();
    return DatabaseAnswer(second.database.isOpen() ? tryOnce(second, statement, values) : nullptr);
}

bool Database::inTransaction(const std::function<bool()>& work) {
    // The write lock is taken at once: in SQLite a transaction that first reads and then writes could meet
    // SQLITE_BUSY without any wait (sqlite.org/lang_transaction.html).
    const QString begin = address_.kind == DatabaseAddress::Kind::sqlite ? QStringLiteral("BEGIN IMMEDIATE")
                                                                         : QStringLiteral("BEGIN");
    std::unique_lock lock(writing_, std::defer_lock);
    if (address_.kind == DatabaseAddress::Kind::sqlite) {
        lock.lock();
    }
    if (connection().refusedWrite) {
        dropConnection();
    }
    if (!connection().database.isOpen() || !execute(connection().database, begin)) {
        if (address_.kind == DatabaseAddress::Kind::sqlite) {
            return false;
        }
        dropConnection();
        if (!connection().database.isOpen() || !execute(connection().database, begin)) {
            return false;
        }
    }
    Connection& used = connection();
    used.inTransaction = true;
    const bool done = work() && execute(used.database, QStringLiteral("COMMIT"));
    used.inTransaction = false;
    if (!done && !execute(used.database, QStringLiteral("ROLLBACK"))) {
        dropConnection();
    }
    return done;
}

std::optional<QString> Database::makeFile() const {
    const QFileInfo file(address_.path);
    const QString folder = file.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder) ||
            !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            return QStringLiteral("The data folder %1 cannot be made.").arg(folder);
        }
    }
    if (!file.exists()) {
        QFile made(address_.path);
        if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner) &&
            !QFileInfo::exists(address_.path)) {
            return QStringLiteral("The database %1 cannot be made.").arg(address_.path);
        }
    }
    // A file that was restored from a backup may have become readable for others; SQLite gives its companions
    // the permissions of the file when it makes them, not later.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QString name = address_.path + QLatin1String(suffix);
        if (QFileInfo(name).permissions() &
            (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther)) {
            QFile::setPermissions(name, QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    return {};
}

std::optional<QString> Database::open() {
    if (address_.kind == DatabaseAddress::Kind::sqlite) {
        if (auto problem = makeFile()) {
            return problem;
        }
    } else if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        return QStringLiteral("PostgreSQL needs Qt's driver for it: the Debian package libqt6sql6-psql.");
    }
    if (!connection().database.isOpen()) {
        return QStringLiteral("The database %1 cannot be opened: %2")
            .arg(address_.shown(), connection().database.lastError().databaseText().trimmed());
    }
    std::optional<QString> problem;
    const int newest = static_cast<int>(migrations().size());
    const bool done = inTransaction([&] {
        // Two processes that start at once must not both migrate; SQLite has its write lock already. The
        // number is this service's own, and held until the transaction ends.
        if (address_.kind == DatabaseAddress::Kind::postgresql &&
            !run("SELECT pg_advisory_xact_lock(7308604759847929964)")) {
            return false;
        }
        // Definitions are executed as they are: PostgreSQL prepares none.
        if (!execute(
                connection().database,
                QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"))) {
            return false;
        }
        int present = 0;
        bool known = false;
        {
            DatabaseAnswer answer = run("SELECT version FROM schema_version");
            if (!answer) {
                return false;
            }
            known = answer.next();
            present = known ? static_cast<int>(answer.number(0)) : 0;
        }
        if (present > newest) {
            problem =
                QStringLiteral("The database %1 was written by a newer version of this program (schema %2, "
                               "this one knows %3). Nothing was changed.")
                    .arg(address_.shown())
                    .arg(present)
                    .arg(newest);
            return false;
        }
        for (int version = present; version < newest; ++version) {
            for (const char* statement : migrations()[static_cast<size_t>(version)]) {
                if (!execute(connection().database, QString::fromLatin1(statement))) {
                    return false;
                }
            }
        }
        if (known && present == newest) {
            return true;
        }
        return known ? bool(run("UPDATE schema_version SET version = ?", {newest}))
                     : bool(run("INSERT INTO schema_version (version) VALUES (?)", {newest}));
    });
    if (!done && !problem) {
        problem = QStringLiteral("The database %1 cannot be used; it may be damaged, locked or read-only.")
                      .arg(address_.shown());
    }
    return problem;
}

} // namespace vellumline
