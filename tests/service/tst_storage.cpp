#include "TestDatabase.h"

#include "VellumlineService/Service/Migrations.h"
#include "VellumlineService/Service/Storage.h"
#include "VellumlineService/Service/Tokens.h"

#include <QTest>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

using namespace vellumline;

/// What every database has to do. CTest runs it twice: on SQLite and on PostgreSQL.
class StorageTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    QString address_;
    std::unique_ptr<Storage> storage_;
    static constexpr qint64 now = 1'800'000'000;

    static void together(int count, const std::function<void(int)>& work) {
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            threads.emplace_back([&work, i] { work(i); });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    QString emptyDatabase() {
        QDir(folder_.path()).mkpath(QStringLiteral("data"));
        return test::freshDatabase(folder_.path());
    }

  private Q_SLOTS:
    void init() {
        address_ = test::freshDatabase(folder_.path());
        QVERIFY2(!address_.isEmpty(), "no database to test with");
        storage_ = std::make_unique<Storage>(test::databaseAddress(address_));
        const auto problem = storage_->open();
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
    }
    void cleanup() { storage_.reset(); }

    void theLocalAccountIsMadeOnce() {
        std::atomic<int> made = 0;
        together(8, [&](int) { made += storage_->localAccount() ? 1 : 0; });
        QCOMPARE(made.load(), 8);
        const auto account = storage_->localAccount();
        QCOMPARE(account->id, qint64{1});
        QCOMPARE(account->plan, QStringLiteral("paid"));
        QCOMPARE(account->rewritesUsed, qint64{0});
        QVERIFY(!storage_->account(7));
    }
    void everyFieldOfAnAccountIsKept() {
        QVERIFY(storage_->changeLocalAccount([](Account& a) {
            a.email = QStringLiteral("zoë+\"'@example.org");
            a.plan = QStringLiteral("yearly");
            a.rewritesUsed = qint64{1} << 40;
            a.freeRewrites = 31;
            a.month = QStringLiteral("2026-03");
            a.monthUsed = 4;
            a.monthlyLimit = 5;
            a.minuteLimit = 6;
            a.renewalCanceled = true;
            a.pastDue = true;
            a.closed = true;
        }));
        const Account a = *storage_->localAccount();
        QCOMPARE(a.email, QStringLiteral("zoë+\"'@example.org"));
        QCOMPARE(a.plan, QStringLiteral("yearly"));
        QCOMPARE(a.rewritesUsed, qint64{1} << 40);
        QCOMPARE(a.freeRewrites, qint64{31});
        QCOMPARE(a.month, QStringLiteral("2026-03"));
        QCOMPARE(a.monthUsed, qint64{4});
        QCOMPARE(a.monthlyLimit, qint64{5});
        QCOMPARE(a.minuteLimit, qint64{6});
        QVERIFY(a.renewalCanceled && a.pastDue && a.closed);
        QVERIFY(storage_->setClosed(1, false));
        QVERIFY(!storage_->localAccount()->closed);
    }
    void aSettingIsReplaced() {
        QVERIFY(!storage_->setting(QStringLiteral("a")));
        QVERIFY(storage_->setSetting(QStringLiteral("a"), QStringLiteral("1")));
        QVERIFY(storage_->setSetting(QStringLiteral("a"), QString()));
        QCOMPARE(*storage_->setting(QStringLiteral("a")), QStringLiteral(""));
    }
    void twoHundredParallelRewritesUseUpAnAllowanceOfThirtyExactly() {
        QVERIFY(storage_->changeLocalAccount([](Account& a) {
            a.plan = QStringLiteral("free");
            a.freeRewrites = 30;
            a.minuteLimit = 0;
        }));
        std::atomic<int> counted = 0;
        std::atomic<int> refused = 0;
        together(20, [&](int) {
            for (int i = 0; i < 10; ++i) {
                const auto use = storage_->countRewrite(1, now * 1000);
                counted += use == Storage::Use::counted ? 1 : 0;
                refused += use == Storage::Use::freeLimit ? 1 : 0;
            }
        });
        QCOMPARE(counted.load(), 30);
        QCOMPARE(refused.load(), 170);
        QCOMPARE(storage_->localAccount()->rewritesUsed, qint64{30});
    }
    void theMonthAndTheMinuteAreCountedExactlyToo() {
        QVERIFY(storage_->changeLocalAccount([](Account& a) {
            a.monthlyLimit = 25;
            a.minuteLimit = 10;
        }));
        const auto round = [&](qint64 milliseconds) {
            std::atomic<int> counted = 0;
            together(8, [&](int) {
                for (int i = 0; i < 5; ++i) {
                    counted += storage_->countRewrite(1, milliseconds) == Storage::Use::counted ? 1 : 0;
                }
            });
            return counted.load();
        };
        QCOMPARE(round(now * 1000), 10);
        QCOMPARE(storage_->countRewrite(1, now * 1000 + 59'999), Storage::Use::minuteLimit);
        QCOMPARE(round(now * 1000 + 60'000), 10);
        QCOMPARE(round(now * 1000 + 120'000), 5);
        QCOMPARE(storage_->countRewrite(1, now * 1000 + 180'000), Storage::Use::monthlyLimit);
        QCOMPARE(round((now + 31 * 86400) * 1000), 10);
    }
    void aChangeLosesNoRewriteThatIsCountedMeanwhile() {
        QVERIFY(storage_->changeLocalAccount([](Account& a) { a.minuteLimit = 0; }));
        together(6, [&](int i) {
            for (int n = 0; n < 10; ++n) {
                if (i < 3) {
                    storage_->countRewrite(1, now * 1000);
                } else {
                    storage_->changeLocalAccount([](Account& a) { a.pastDue = !a.pastDue; });
                }
            }
        });
        QCOMPARE(storage_->localAccount()->rewritesUsed, qint64{30});
    }
    void closedAndMissingAccountsRewriteNothing() {
        QCOMPARE(storage_->countRewrite(1, now * 1000), Storage::Use::missing);
        QVERIFY(storage_->changeLocalAccount([](Account& a) { a.closed = true; }));
        QCOMPARE(storage_->countRewrite(1, now * 1000), Storage::Use::closed);
    }
    void oneOfManyRedemptionsOfACodeWinsAndTheOthersEndIt() {
        QVERIFY(storage_->localAccount());
        QVERIFY(storage_->addHandoff("code", QStringLiteral("challenge"), 1, now));
        std::atomic<int> done = 0;
        std::atomic<int> gone = 0;
        QByteArray token;
        together(8, [&](int) {
            const auto issued = storage_->redeemHandoff("code", "challenge", now);
            if (issued.outcome == Storage::Exchange::done) {
                ++done;
                token = issued.refreshToken;
            }
            gone += issued.outcome == Storage::Exchange::gone ? 1 : 0;
        });
        QCOMPARE(done.load(), 1);
        QCOMPARE(gone.load(), 7);
        QCOMPARE(storage_->rotateRefreshToken(token, now).outcome, Storage::Exchange::refused);
    }
    void oneOfManyExchangesOfARefreshTokenWins() {
        QVERIFY(storage_->localAccount());
        QVERIFY(storage_->addHandoff("code", QStringLiteral("challenge"), 1, now));
        const QByteArray token = storage_->redeemHandoff("code", "challenge", now).refreshToken;
        std::atomic<int> done = 0;
        together(8, [&](int) {
            done += storage_->rotateRefreshToken(token, now).outcome == Storage::Exchange::done ? 1 : 0;
        });
        QCOMPARE(done.load(), 1);
    }
    void aFullDiskIsAFailureThatCountsNothing() {
        if (test::databaseAddress(address_).kind != DatabaseAddress::Kind::sqlite) {
            QSKIP("the limit is on this process, and the other database's server is another one");
        }
        QVERIFY(storage_->localAccount());
        // A limit of no bytes for a file refuses writes as a full disk does, once its signal is ignored.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit nothing{0, limit.rlim_max};
        setrlimit(RLIMIT_FSIZE, &nothing);
        const auto use = storage_->countRewrite(1, now * 1000);
        setrlimit(RLIMIT_FSIZE, &limit);
        QVERIFY(use == Storage::Use::storageFailure);
        QCOMPARE(storage_->localAccount()->rewritesUsed, qint64{0});
        QVERIFY(storage_->countRewrite(1, now * 1000) == Storage::Use::counted);
    }
    void aFileThatMayNotBeWrittenCountsNothingAndIsWrittenOnceItMayBe() {
        const DatabaseAddress place = test::databaseAddress(address_);
        if (place.kind != DatabaseAddress::Kind::sqlite) {
            QSKIP("the permissions of the other database's files are its server's");
        }
        QVERIFY(storage_->localAccount());
        storage_.reset();
        const test::WithoutRootsPower power;
        QVERIFY(QFile::setPermissions(place.path, QFile::ReadOwner));
        storage_ = std::make_unique<Storage>(place);
        const auto problem = storage_->open();
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        QVERIFY(storage_->countRewrite(1, now * 1000) == Storage::Use::storageFailure);
        QCOMPARE(storage_->localAccount()->rewritesUsed, qint64{0});
        for (const char* suffix : {"", "-wal", "-shm"}) {
            QVERIFY(QFile::setPermissions(place.path + QLatin1String(suffix),
                                          QFile::ReadOwner | QFile::WriteOwner));
        }
        QVERIFY(storage_->countRewrite(1, now * 1000) == Storage::Use::counted);
        QCOMPARE(storage_->localAccount()->rewritesUsed, qint64{1});
    }
    void severalProcessesMayOpenANewDatabaseAtOnce() {
        const QString address = emptyDatabase();
        std::atomic<int> opened = 0;
        together(6, [&](int) {
            Storage another(test::databaseAddress(address));
            opened += another.open() ? 0 : 1;
        });
        QCOMPARE(opened.load(), 6);
    }
    void aDatabaseOfTheFirstSchemaKeepsWhatItHolds() {
        const QString address = emptyDatabase();
        QStringList statements;
        for (const char* statement : migrations().front()) {
            statements.append(QString::fromLatin1(statement));
        }
        statements +=
            {QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
             QStringLiteral("INSERT INTO schema_version VALUES (1)"),
             QStringLiteral(
                 "INSERT INTO accounts VALUES (1, 'ada@example.org', 'free', 12, 30, '2026-11', 7, 0, 60, "
                 "1, 0, 0)"),
             QStringLiteral("INSERT INTO families VALUES ('f', 1, %1, NULL)").arg(now),
             QStringLiteral("INSERT INTO refresh_tokens VALUES ('%1', 'f', %2, NULL)")
                 .arg(secretHash("token"))
                 .arg(now),
             QStringLiteral(
                 "INSERT INTO settings VALUES ('monthlyCheckoutUrl', 'https://pay.example.org/m')")};
        QVERIFY(test::sqlPast(address, statements));
        Storage upgraded(test::databaseAddress(address));
        const auto problem = upgraded.open();
        QVERIFY2(!problem, qPrintable(problem.value_or(QString())));
        const auto account = upgraded.account(1);
        QVERIFY(account);
        QCOMPARE(account->email, QStringLiteral("ada@example.org"));
        QCOMPARE(account->rewritesUsed, qint64{12});
        QCOMPARE(account->monthUsed, qint64{7});
        QVERIFY(account->renewalCanceled);
        QCOMPARE(*upgraded.setting(QStringLiteral("monthlyCheckoutUrl")),
                 QStringLiteral("https://pay.example.org/m"));
        QCOMPARE(upgraded.rotateRefreshToken("token", now).outcome, Storage::Exchange::done);
        QCOMPARE(upgraded.countRewrite(1, now * 1000), Storage::Use::counted);
    }
    void aNewerSchemaIsRefusedAndLeftAlone() {
        const QString address = emptyDatabase();
        QVERIFY(
            test::sqlPast(address, {QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"),
                                    QStringLiteral("INSERT INTO schema_version VALUES (99)")}));
        Storage newer(test::databaseAddress(address));
        const auto problem = newer.open();
        QVERIFY(problem);
        QVERIFY2(problem->contains(QStringLiteral("newer version of this program (schema 99")),
                 qPrintable(*problem));
        QVERIFY(test::sqlPast(address, {QStringLiteral("CREATE TABLE settings (name TEXT)")}));
    }
    void aConnectionThatTheServerEndedIsOpenedAgain() {
        if (!test::onPostgres()) {
            QSKIP("SQLite has no server.");
        }
        QVERIFY(storage_->localAccount());
        QVERIFY(test::PostgresServer::shared()->sql(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> "
                           "pg_backend_pid() AND datname LIKE "
                           "'test%'")));
        QVERIFY(storage_->account(1));
        QVERIFY(test::PostgresServer::shared()->sql(
            QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid <> "
                           "pg_backend_pid() AND datname LIKE "
                           "'test%'")));
        QVERIFY(storage_->changeLocalAccount([](Account& a) { a.plan = QStringLiteral("free"); }));
    }
    void whatIsNotThereIsNotAFailureAndAFailureIsNotThat() {
        const auto nothingIs = [&](bool failed) {
            const auto state = [](const auto& found) { return found ? 2 : found.failed() ? 1 : 0; };
            const int expected = failed ? 1 : 0;
            QCOMPARE(state(storage_->account(7)), expected);
            QCOMPARE(state(storage_->accountOfSession(7, QStringLiteral("s"))), expected);
            QCOMPARE(state(storage_->setting(QStringLiteral("a"))), expected);
            QCOMPARE(state(storage_->login(QStringLiteral("ada@example.org"))), expected);
            QCOMPARE(state(storage_->loginOfAccount(7)), expected);
            QCOMPARE(state(storage_->oneTimeCode(Storage::Purpose::invitation, "code", now)), expected);
            QCOMPARE(state(storage_->visitor("token", now)), expected);
            QCOMPARE(storage_->sessions(7, now).has_value(), !failed);
            QCOMPARE(storage_->accounts().has_value(), !failed);
            QCOMPARE(storage_->signingKeys().has_value(), !failed);
            QCOMPARE(storage_->countRewrite(7, now * 1000),
                     failed ? Storage::Use::storageFailure : Storage::Use::missing);
        };
        nothingIs(false);
        if (!test::onPostgres()) {
            storage_ = std::make_unique<Storage>(test::databaseAddress(address_));
        }
        {
            const test::DatabaseAway away(address_);
            nothingIs(true);
            QVERIFY(storage_->localAccount().failed());
        }
        nothingIs(false);
    }
    void addressesAreReadAndShownWithoutTheirPassword() {
        QString problem;
        const auto full = DatabaseAddress::from(
            QStringLiteral(
                "postgresql://ada:s%3Acret%40@db.example.org:5433/corrections?sslmode=verify-full"),
            problem);
        QVERIFY(full);
        QCOMPARE(full->host, QStringLiteral("db.example.org"));
        QCOMPARE(full->port, 5433);
        QCOMPARE(full->name, QStringLiteral("corrections"));
        QCOMPARE(full->user, QStringLiteral("ada"));
        QCOMPARE(full->password, QStringLiteral("s:cret@"));
        QVERIFY(full->options.contains(QStringLiteral("sslmode=verify-full")));
        QCOMPARE(full->shown(), QStringLiteral("postgresql://ada@db.example.org:5433/corrections"));
        QCOMPARE(DatabaseAddress::from(QStringLiteral("sqlite:a.sqlite"), problem)->path,
                 QStringLiteral("a.sqlite"));
        QCOMPARE(DatabaseAddress::from(QStringLiteral("/a/b"), problem)->path, QStringLiteral("/a/b"));
        for (const char* bad : {"", "sqlite:", "mysql://a/b", "postgresql://host", "postgresql://host/",
                                "postgresql://host/name?options=-c%20fsync%3Doff",
                                "postgresql://host/name?sslmode=a%20b", "postgresql://ho st/name"}) {
            problem.clear();
            QVERIFY2(!DatabaseAddress::from(QLatin1String(bad), problem), bad);
            QVERIFY(!problem.isEmpty());
        }
    }
    void aDatabaseThatIsNotThereIsASentence() {
        QString problem;
        const auto address = DatabaseAddress::from(
            QStringLiteral("postgresql://ada:secret@/none?host=/nowhere&connect_timeout=1"), problem);
        QVERIFY(address);
        Storage none(*address);
        const auto said = none.open();
        QVERIFY(said);
        QVERIFY2(
            said->startsWith(QStringLiteral("The database postgresql://ada@/none?host=/nowhere cannot be "
                                            "opened")),
            qPrintable(*said));
        QVERIFY(!said->contains(QStringLiteral("secret")));
        QVERIFY(none.account(1).failed());
    }
};

QTEST_GUILESS_MAIN(StorageTest)
#include "tst_storage.moc"
