#include "VellumlineService/Service/Configuration.h"
#include "VellumlineService/Service/ServiceMetrics.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

using namespace vellumline;

class ConfigurationTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;

    QString file(const QByteArray& text) {
        QFile made(folder_.filePath(QStringLiteral("service.conf")));
        if (made.open(QIODevice::WriteOnly)) {
            made.write(text);
        }
        return made.fileName();
    }
    static QProcessEnvironment environment(const QList<std::pair<QString, QString>>& variables) {
        QProcessEnvironment made;
        for (const auto& [name, value] : variables) {
            made.insert(name, value);
        }
        return made;
    }

  private Q_SLOTS:
    void withoutAnyWordTheServiceIsForOnePersonOnThisMachine() {
        QString problem;
        const auto read = Configuration::read({}, {}, problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->listen, QHostAddress(QHostAddress::LocalHost));
        QCOMPARE(read->port, quint16{8642});
        QCOMPARE(read->database.kind, DatabaseAddress::Kind::sqlite);
        QCOMPARE(read->service.hosts.size(), 3);
    }
    void theCommandLineGoesBeforeTheEnvironmentAndThatBeforeTheFile() {
        const QString path =
            file("# mine\nport = 1\nengine-seconds = 1\nconnections=1\n\nhost = a\nhost = B.example\n");
        QString problem;
        const auto read = Configuration::read(
            {{QStringLiteral("port"), {QStringLiteral("3")}}},
            environment({{QStringLiteral("VELLUMLINE_SERVICE_CONFIG"), path},
                         {QStringLiteral("VELLUMLINE_SERVICE_PORT"), QStringLiteral("2")},
                         {QStringLiteral("VELLUMLINE_SERVICE_ENGINE_SECONDS"), QStringLiteral("2")}}),
            problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->port, quint16{3});
        QCOMPARE(read->engineSeconds, 2);
        QCOMPARE(read->connections, 1);
        QVERIFY(read->service.hosts.contains(QStringLiteral("a")) &&
                read->service.hosts.contains(QStringLiteral("b.example")));
        const QString shown = read->shown();
        QVERIFY(shown.contains(QStringLiteral("port = 3\t# command line\n")));
        QVERIFY(shown.contains(QStringLiteral("engine-seconds = 2\t# VELLUMLINE_SERVICE_ENGINE_SECONDS\n")));
        QVERIFY(shown.contains(QStringLiteral("connections = 1\t# ") + path));
        QVERIFY(shown.contains(QStringLiteral("engine = rules\t# default\n")));
    }
    void theDatabasesPasswordIsNeverShown() {
        QString problem;
        const auto read = Configuration::read(
            {},
            environment({{QStringLiteral("VELLUMLINE_SERVICE_DATABASE"),
                          QStringLiteral("postgresql://ada:secret@db.example.org/corrections")}}),
            problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->database.password, QStringLiteral("secret"));
        QVERIFY(!read->shown().contains(QStringLiteral("secret")));
    }
    void theKeyOfAnEngineIsReadAndNeverShown() {
        const auto key = [this](const QString& variable, const QByteArray& text, QString& problem) {
            QFile made(folder_.filePath(QStringLiteral("key")));
            if (made.open(QIODevice::WriteOnly)) {
                made.write(text);
                made.close();
                made.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
            }
            Configuration::Given given{
                {QStringLiteral("engine"), {QStringLiteral("openai:https://a.example")}}};
            if (!text.isEmpty()) {
                given.insert(QStringLiteral("engine-key-file"), {made.fileName()});
            }
            const auto read = Configuration::read(
                given, environment({{QStringLiteral("VELLUMLINE_ENGINE_KEY"), variable}}), problem);
            return read && !read->shown().contains(QStringLiteral("secret")) ? read->engine.key
                                                                             : QByteArray("none");
        };
        QString problem;
        QCOMPARE(key(QStringLiteral("secret-a"), {}, problem), "secret-a");
        QCOMPARE(key(QStringLiteral("secret-a"), "secret-b\n", problem), "secret-b");
        QCOMPARE(problem, QString());
        QCOMPARE(key({}, "secret\r\nX-Header: b", problem), "none");
        QVERIFY2(problem.contains(QStringLiteral("one line")) && !problem.contains(QStringLiteral("secret")),
                 qPrintable(problem));
        QCOMPARE(key(QStringLiteral("secret a"), {}, problem), "none");
    }
    void rulesAreSwitchedOff() {
        QString problem;
        const auto read =
            Configuration::read({{QStringLiteral("disable-rules"),
                                  {QStringLiteral("sentence-capital,a-an"), QStringLiteral("a-an")}}},
                                {}, problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->engine.disabledRules.size(), 3);
        const auto engine = makeCorrectionEngine(read->engine);
        QCOMPARE(engine->correct(QStringLiteral("it was a apple.")).text, QStringLiteral("it was a apple."));
    }
    void anEngineOfOthersIsSetUpCompletely() {
        QString problem;
        const auto read = Configuration::read(
            {{QStringLiteral("config"),
              {file("engine = chain:openai:http://192.0.2.1/v1\nengine-model = m\nallow-plain-http = on\n"
                    "no-fallback = on\nchain-when = all\nchain-words = 9\nengine-seconds = 20\n")}}},
            {}, problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->engine.name, QStringLiteral("chain:openai:http://192.0.2.1/v1"));
        QCOMPARE(read->engine.model, QStringLiteral("m"));
        QCOMPARE(read->engine.http.plainHttp, PlainHttp::everywhere);
        QCOMPARE(read->engine.http.answerMilliseconds, 19'000);
        QCOMPARE(read->engine.external.fallback, Fallback::none);
        QCOMPARE(read->engine.external.when, AskWhen::after);
        QCOMPARE(read->engine.external.fewestWords, 9);
    }
    void aWrongSettingIsASentenceThatNamesIt_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("words");
        const auto row = [](const char* text, const char* words) {
            QTest::newRow(text) << QByteArray(text) << QString::fromLatin1(words);
        };
        row("prot = 1", "line 1: \"prot\" is not a setting");
        row("\n\nnonsense", "line 3: \"nonsense\" is not a setting");
        row("port = 1\nport = 2", "line 2: \"port\" stands there twice");
        row("port = 70000", "port needs a number from 0 to 65535");
        row("port =", "port needs a number");
        row("listen = nowhere", "listen needs an IP address");
        row("database = mysql://a/b", "database cannot be read");
        row("engine = none", "engine is one of");
        row("engine = openai:", "engine needs an https:// or http:// address");
        row("engine = openai:http://192.0.2.1/v1", "engine needs https://");
        row("engine = languagetool:https://me:key@localhost", "without a user name");
        row("engine = chain:rules", "engine is one of");
        row("engine-key-file = /nowhere/at/all", "engine-key-file cannot be read");
        row("engine-ca-file = /nowhere/at/all", "engine-ca-file cannot be read");
        row("engine-language = en&x=y", "engine-language is auto or a code");
        row("allow-plain-http = perhaps", "allow-plain-http is on or off");
        row("no-fallback =", "no-fallback is on or off");
        row("chain-when = never", "chain-when is unchanged or all");
        row("disable-rules = a-an,no-such-rule", "disable-rules knows no rule \"no-such-rule\"");
        row("chain-words = few", "chain-words needs a number");
        row("log = loud", "log is problems, text or json");
        row("metrics = maybe", "metrics is on or off");
        row("public-url = example.org", "public-url needs an address");
        row("public-url = https://example.org/path", "public-url needs an address");
        row("public-url = javascript:alert(1)", "public-url needs an address");
    }
    void aWrongSettingIsASentenceThatNamesIt() {
        QFETCH(QByteArray, text);
        QFETCH(QString, words);
        QString problem;
        QVERIFY(!Configuration::read({{QStringLiteral("config"), {file(text)}}}, {}, problem));
        QVERIFY2(problem.contains(words), qPrintable(problem));
        QVERIFY2(problem.contains(QStringLiteral("service.conf")), qPrintable(problem));
    }
    void aMistypedVariableAndAMissingFileAreRefused() {
        QString problem;
        QVERIFY(!Configuration::read(
            {}, environment({{QStringLiteral("VELLUMLINE_SERVICE_PROT"), QStringLiteral("1")}}), problem));
        QVERIFY(problem.contains(QStringLiteral("VELLUMLINE_SERVICE_PROT")));
        QVERIFY(!Configuration::read({{QStringLiteral("config"), {QStringLiteral("/nowhere/at/all")}}}, {},
                                     problem));
        QVERIFY(problem.contains(QStringLiteral("/nowhere/at/all")));
    }
    void requestsMayNameThePublicAddressAndThisMachine() {
        QString problem;
        const auto read = Configuration::read(
            {{QStringLiteral("listen"), {QStringLiteral("0.0.0.0")}},
             {QStringLiteral("public-url"), {QStringLiteral("https://Corrections.example.org/")}}},
            {}, problem);
        QVERIFY2(read, qPrintable(problem));
        QVERIFY(read->service.hosts.contains(QStringLiteral("corrections.example.org")));
        QVERIFY(read->service.hosts.contains(QStringLiteral("localhost")));
        QCOMPARE(read->service.publicUrl.toString(), QStringLiteral("https://corrections.example.org"));
    }

    void aServiceWithoutPasswordsNeverAnswersToUnknownNames() {
        QString problem;
        const auto hosts = [&](const QString& listen, const QString& accounts) {
            const auto read = Configuration::read(
                {{QStringLiteral("listen"), {listen}}, {QStringLiteral("accounts"), {accounts}}}, {},
                problem);
            return read ? read->service.hosts : QStringList();
        };
        const QStringList local = hosts(QStringLiteral("192.0.2.7"), QStringLiteral("local"));
        QVERIFY(local.contains(QStringLiteral("192.0.2.7")) && local.contains(QStringLiteral("localhost")));
        QVERIFY(hosts(QStringLiteral("2001:db8::7"), QStringLiteral("local"))
                    .contains(QStringLiteral("[2001:db8::7]")));
        QVERIFY(!hosts(QStringLiteral("0.0.0.0"), QStringLiteral("local")).isEmpty());
        QVERIFY(hosts(QStringLiteral("0.0.0.0"), QStringLiteral("password")).isEmpty());
    }
    void theUsualPortIsNoPartOfThePublicAddress() {
        QString problem;
        const auto read = Configuration::read(
            {{QStringLiteral("public-url"), {QStringLiteral("https://corrections.example.org:443")}}}, {},
            problem);
        QVERIFY2(read, qPrintable(problem));
        QCOMPARE(read->service.publicUrl.toString(), QStringLiteral("https://corrections.example.org"));
    }

    void everyLogLineIsOneObject() {
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* const stream = ::open_memstream(&buffer, &size);
        ServiceLog log(ServiceLog::Format::json, stream);
        log.event(QStringLiteral("request"), {{QStringLiteral("status"), 200}});
        log.problem(QStringLiteral("a\nb"));
        std::fclose(stream);
        const QList<QByteArray> lines = QByteArray(buffer, static_cast<qsizetype>(size)).split('\n');
        std::free(buffer);
        QCOMPARE(lines.size(), 3);
        const QJsonObject first = QJsonDocument::fromJson(lines.at(0)).object();
        QCOMPARE(first.value(QStringLiteral("event")).toString(), QStringLiteral("request"));
        QCOMPARE(first.value(QStringLiteral("level")).toString(), QStringLiteral("info"));
        QCOMPARE(first.value(QStringLiteral("status")).toInt(), 200);
        QVERIFY(QDateTime::fromString(first.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs)
                    .isValid());
        QVERIFY(QJsonDocument::fromJson(lines.at(1)).isObject());
    }
    void onlyProblemsAreLoggedUnlessMoreIsAskedFor() {
        char* buffer = nullptr;
        size_t size = 0;
        std::FILE* const stream = ::open_memstream(&buffer, &size);
        ServiceLog log(ServiceLog::Format::problems, stream);
        log.event(QStringLiteral("request"));
        log.problem(QStringLiteral("database-refused"), {{QStringLiteral("code"), QStringLiteral("53300")}});
        std::fclose(stream);
        const QByteArray written(buffer, static_cast<qsizetype>(size));
        std::free(buffer);
        QCOMPARE(written.count('\n'), 1);
        QVERIFY(written.endsWith(" problem database-refused code=53300\n"));
    }
    void metricsCountByRouteAndStatus() {
        ServiceMetrics metrics;
        metrics.answered("/v1/rewrite", 200, 3'000);
        metrics.answered("/v1/rewrite", 200, 300'000);
        metrics.answered("/v1/rewrite", 402, 1'000);
        metrics.databaseFailed();
        const QByteArray text = metrics.text({7, 2}, "1.2.3");
        for (const char* line :
             {"vellumline_build_info{version=\"1.2.3\"} 1\n",
              "vellumline_requests_total{route=\"/v1/rewrite\",status=\"200\"} 2\n",
              "vellumline_requests_total{route=\"/v1/rewrite\",status=\"402\"} 1\n",
              "vellumline_request_seconds_bucket{route=\"/v1/rewrite\",le=\"0.005\"} 2\n",
              "vellumline_request_seconds_bucket{route=\"/v1/rewrite\",le=\"1\"} 3\n",
              "vellumline_request_seconds_bucket{route=\"/v1/rewrite\",le=\"+Inf\"} 3\n",
              "vellumline_request_seconds_count{route=\"/v1/rewrite\"} 3\n", "vellumline_connections 7\n",
              "vellumline_waiting_corrections 2\n", "vellumline_database_failures_total 1\n"}) {
            QVERIFY2(text.contains(line), line);
        }
        for (const QByteArray& line : text.split('\n')) {
            QVERIFY2(line.isEmpty() || line.startsWith('#') || line.count(' ') == 1, line.constData());
        }
    }
};

QTEST_GUILESS_MAIN(ConfigurationTest)
#include "tst_configuration.moc"
