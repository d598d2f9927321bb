#include "VellumlineService/Service/Configuration.h"

#include "VellumlineService/Service/Storage.h"

#include <QFile>
#include <QRegularExpression>
#include <algorithm>

namespace vellumline {

namespace {

QString variableOf(const QString& name) {
    return QStringLiteral("VELLUMLINE_SERVICE_") + name.toUpper().replace(u'-', u'_');
}

std::optional<qint64> wholeNumber(const QString& text, qint64 least, qint64 most) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok && value >= least && value <= most ? std::optional(value) : std::nullopt;
}

const Configuration::Setting* settingOf(const QString& name) {
    for (const auto& setting : Configuration::settings()) {
        if (name == QLatin1String(setting.name)) {
            return &setting;
        }
    }
    return nullptr;
}

// Not a setting like the others: those are shown by --check-config, and on the command line every user of the
// machine sees them.
constexpr auto keyVariable = "VELLUMLINE_ENGINE_KEY";

/// Whether it fits a header: a line break would begin another one.
bool isKey(const QByteArray& key) {
    return key.size() <= 4096 &&
           std::all_of(key.begin(), key.end(), [](char c) { return c > ' ' && c < 127; });
}

using Lines = QList<std::tuple<QString, QString, int>>;

/// "name = value" lines; "#" begins a line that is none.
std::optional<Lines> readFile(const QString& path, QString& problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        problem = QStringLiteral("The settings %1 cannot be read: %2.").arg(path, file.errorString());
        return {};
    }
    Lines lines;
    int number = 0;
    const QStringList texts = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString& text : texts) {
        ++number;
        const QString line = text.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        const QString name = line.left(equals).trimmed();
        if (equals < 0 || !settingOf(name)) {
            problem = QStringLiteral("%1, line %2: \"%3\" is not a setting; see --help.")
                          .arg(path)
                          .arg(number)
                          .arg(name);
            return {};
        }
        lines.append({name, line.mid(equals + 1).trimmed(), number});
    }
    return lines;
}

} // namespace

const QList<Configuration::Setting>& Configuration::settings() {
    static const QList<Setting> all = {
        {"listen", "address", QStringLiteral("127.0.0.1"), QStringLiteral("Address to listen on.")},
        {"port", "number", QStringLiteral("8642"), QStringLiteral("Port; 0: any free one.")},
        {"database", "address", QStringLiteral("sqlite:") + Storage::defaultPath(),
         QStringLiteral("sqlite:PATH or postgresql://USER:PASSWORD@HOST:PORT/NAME.")},
        {"engine", "name", QStringLiteral("rules"),
         QStringLiteral("One of: %1.").arg(correctionEngineForms().join(QStringLiteral(", ")))},
        {"disable-rules",
         "names",
         {},
         QStringLiteral(
             "Rules of the built-in engine that shall do nothing; vellumline-correct --list-rules names "
             "all."),
         Setting::Count::several},
        {"engine-model", "name", {}, QStringLiteral("The model that openai:URL asks for.")},
        {"engine-key-file",
         "file",
         {},
         QStringLiteral("A file with the key for openai:URL; without it the key is %1 of the environment.")
             .arg(QLatin1String(keyVariable))},
        {"engine-language", "code", QStringLiteral("en-US"),
         QStringLiteral("What languagetool:URL corrects; auto: whatever it finds.")},
        {"engine-ca-file",
         "file",
         {},
         QStringLiteral(
             "A PEM file of the authorities that an engine's server is believed for, instead of the "
             "system's.")},
        {"allow-plain-http", "on or off", QStringLiteral("off"),
         QStringLiteral("Send texts unencrypted also to engines whose address is not private."),
         Setting::Count::flag},
        {"no-fallback", "on or off", QStringLiteral("off"),
         QStringLiteral("Answer with an error, not with the built-in engine, when another engine fails."),
         Setting::Count::flag},
        {"chain-when", "unchanged or all", QStringLiteral("unchanged"),
         QStringLiteral("Which texts a chain passes on after the built-in engine: unchanged ones, or all.")},
        {"chain-words", "number", QStringLiteral("5"),
         QStringLiteral("Fewest words of a text that a chain passes on.")},
        {"engine-seconds", "number", QStringLiteral("12"),
         QStringLiteral("Longest time for one correction.")},
        {"host",
         "name",
         {},
         QStringLiteral("A further host name that requests may name."),
         Setting::Count::several},
        {"public-url",
         "address",
         {},
         QStringLiteral("Where browsers reach the service, as https://example.org.")},
        {"trusted-proxy",
         "address",
         {},
         QStringLiteral("The IP address of a proxy whose X-Forwarded-For is believed."),
         Setting::Count::several},
        {"accounts", "kind", QStringLiteral("auto"),
         QStringLiteral(
             "local: whoever reaches the service is its one user; password: each has an e-mail address and a "
             "password; auto: local on a loopback address without a public one.")},
        {"registration", "kind", QStringLiteral("invitation"),
         QStringLiteral("Who may make an account with a password: closed, invitation or open.")},
        {"new-plan", "plan", QStringLiteral("free"),
         QStringLiteral("Plan of a new account: free, monthly, yearly or paid.")},
        {"new-free-rewrites", "number", QStringLiteral("30"),
         QStringLiteral("Rewrites of a new free account.")},
        {"new-monthly-limit", "number", QStringLiteral("0"),
         QStringLiteral("Rewrites a month of a new account; 0: no limit.")},
        {"new-minute-limit", "number", QStringLiteral("60"),
         QStringLiteral("Rewrites a minute of a new account; 0: no limit.")},
        {"monthly-checkout", "address", {}, QStringLiteral("Where the monthly plan is sold.")},
        {"yearly-checkout", "address", {}, QStringLiteral("Where the yearly plan is sold.")},
        {"key-days", "number", QStringLiteral("30"), QStringLiteral("How long a key signs tokens.")},
        {"log", "format", QStringLiteral("problems"),
         QStringLiteral("problems, or every request as text or json, on the standard error.")},
        {"metrics", "on or off", QStringLiteral("on"), QStringLiteral("Whether /metrics answers.")},
        {"connections", "number", QStringLiteral("512"), QStringLiteral("Most connections at once.")},
        {"body-bytes", "number", QStringLiteral("262144"), QStringLiteral("Largest body of a request.")},
        {"parallel-corrections", "number", QStringLiteral("16"),
         QStringLiteral(
             "Most corrections that are worked on at once; each has its connection to the database.")},
        {"waiting-corrections", "number", QStringLiteral("256"),
         QStringLiteral("Most corrections that wait or are worked on.")},
    };
    return all;
}

QString Configuration::one(const char* name) const {
    return sources_.value(QLatin1String(name)).values.value(0);
}

std::optional<std::pair<const char*, QString>>
Configuration::readEngine(const QProcessEnvironment& environment) {
    using Wrong = std::pair<const char*, QString>;
    for (const char* flag : {"allow-plain-http", "no-fallback"}) {
        if (one(flag) != QStringLiteral("on") && one(flag) != QStringLiteral("off")) {
            return Wrong{flag, QStringLiteral("is on or off.")};
        }
    }
    const bool anywhere = one("allow-plain-http") == QStringLiteral("on");
    engine.http.plainHttp = anywhere ? PlainHttp::everywhere : PlainHttp::nearby;
    const bool alone = one("no-fallback") == QStringLiteral("on");
    engine.external.fallback = alone ? Fallback::none : Fallback::builtIn;
    // What is left of the time is the built-in engine's.
    engine.http.answerMilliseconds = std::max(engineSeconds * 1000 - 1000, engineSeconds * 500);
    engine.name = one("engine");
    if (const auto problem = correctionEngineProblem(engine)) {
        return Wrong{"engine", *problem + u'.'};
    }
    engine.model = one("engine-model");
    const QStringList disabled = sources_.value(QStringLiteral("disable-rules")).values;
    engine.disabledRules = disabled.join(u',').split(u',', Qt::SkipEmptyParts);
    for (const QString& rule : std::as_const(engine.disabledRules)) {
        if (!correctionRuleNames().contains(rule)) {
            return Wrong{"disable-rules", QStringLiteral("knows no rule \"%1\".").arg(rule)};
        }
    }

    engine.key = environment.value(QLatin1String(keyVariable)).toUtf8();
    if (!one("engine-key-file").isEmpty()) {
        QFile file(one("engine-key-file"));
        if (!file.open(QIODevice::ReadOnly)) {
            return Wrong{"engine-key-file", QStringLiteral("cannot be read: %1.").arg(file.errorString())};
        }
        if (file.permissions() & (QFile::ReadOther | QFile::WriteOther)) {
            return Wrong{"engine-key-file",
                         QStringLiteral("must not be open to everybody; chmod 600 helps.")};
        }
        engine.key = file.read(8192).trimmed();
    }
    if (!isKey(engine.key)) {
        return Wrong{
            "engine-key-file",
            QStringLiteral("and %1 need one line of plain characters.").arg(QLatin1String(keyVariable))};
    }

    static const QRegularExpression language(QStringLiteral("\\A(auto|[a-z]{2,3}(-[A-Za-z0-9]{2,8})*)\\z"));
    if (!language.match(one("engine-language")).hasMatch()) {
        return Wrong{"engine-language", QStringLiteral("is auto or a code such as en-US.")};
    }
    engine.language = one("engine-language").toLatin1();

    engine.http.authorityFile = QFile::encodeName(one("engine-ca-file"));
    if (!one("engine-ca-file").isEmpty()) {
        QFile file(one("engine-ca-file"));
        if (!file.open(QIODevice::ReadOnly)) {
            return Wrong{"engine-ca-file", QStringLiteral("cannot be read: %1.").arg(file.errorString())};
        }
    }

    if (one("chain-when") != QStringLiteral("unchanged") && one("chain-when") != QStringLiteral("all")) {
        return Wrong{"chain-when", QStringLiteral("is unchanged or all.")};
    }
    const bool all = one("chain-when") == QStringLiteral("all");
    engine.external.when = all ? AskWhen::after : AskWhen::unchanged;
    return {};
}

std::optional<Configuration> Configuration::read(const Given& commandLine,
                                                 const QProcessEnvironment& environment, QString& problem) {
    Configuration made;
    for (const Setting& setting : settings()) {
        made.sources_.insert(QLatin1String(setting.name),
                             {setting.standard.isEmpty() ? QStringList() : QStringList{setting.standard},
                              QStringLiteral("default")});
    }
    const QString fileSetting = QStringLiteral("config");
    const QString path = commandLine.contains(fileSetting) ? commandLine.value(fileSetting).last()
                                                           : environment.value(variableOf(fileSetting));
    if (!path.isEmpty()) {
        const auto lines = readFile(path, problem);
        if (!lines) {
            return {};
        }
        for (const auto& [name, value, number] : *lines) {
            Source& source = made.sources_[name];
            const bool again = source.from != QStringLiteral("default");
            if (again && settingOf(name)->count == Setting::Count::one) {
                problem =
                    QStringLiteral("%1, line %2: \"%3\" stands there twice.").arg(path).arg(number).arg(name);
                return {};
            }
            source.values = again ? source.values + QStringList{value} : QStringList{value};
            source.from = path;
        }
    }
    const QStringList variables = environment.keys();
    for (const QString& variable : variables) {
        if (!variable.startsWith(variableOf(QString())) || variable == variableOf(fileSetting)) {
            continue;
        }
        const QString name = variable.mid(variableOf(QString()).size()).toLower().replace(u'_', u'-');
        const Setting* const setting = settingOf(name);
        if (!setting || variable != variableOf(name)) {
            problem = QStringLiteral("The variable %1 is not a setting; see --help.").arg(variable);
            return {};
        }
        const QString value = environment.value(variable);
        made.sources_[name] = {setting->count == Setting::Count::several
                                   ? value.split(u',', Qt::SkipEmptyParts)
                                   : QStringList{value},
                               variable};
    }
    for (auto given = commandLine.begin(); given != commandLine.end(); ++given) {
        if (given.key() != fileSetting) {
            made.sources_[given.key()] = {settingOf(given.key())->count == Setting::Count::several
                                              ? given.value()
                                              : QStringList{given.value().last()},
                                          QStringLiteral("command line")};
        }
    }

    const auto wrong = [&](const char* name, const QString& needs) {
        const Source& source = made.sources_[QLatin1String(name)];
        problem = source.from == QStringLiteral("command line")
                      ? QStringLiteral("--%1 %2").arg(QLatin1String(name), needs)
                      : QStringLiteral("%1 %2 (%3)").arg(QLatin1String(name), needs, source.from);
        return std::nullopt;
    };
    const auto number = [&](const char* name, qint64 least, qint64 most) -> std::optional<qint64> {
        const auto value = wholeNumber(made.one(name), least, most);
        if (!value) {
            wrong(name, QStringLiteral("needs a number from %1 to %2.").arg(least).arg(most));
        }
        return value;
    };

    made.listen = QHostAddress(made.one("listen"));
    if (made.listen.isNull()) {
        return wrong("listen", QStringLiteral("needs an IP address."));
    }
    const auto port = number("port", 0, 65535);
    const auto engineSeconds = number("engine-seconds", 1, 600);
    const auto connections = number("connections", 1, 100'000);
    const auto bodyBytes = number("body-bytes", 32 * 1024, 16 * 1024 * 1024);
    const auto waiting = number("waiting-corrections", 1, 100'000);
    const auto parallel = number("parallel-corrections", 1, 1000);
    if (!port || !engineSeconds || !connections || !bodyBytes || !waiting || !parallel) {
        return {};
    }
    made.port = static_cast<quint16>(*port);
    made.engineSeconds = static_cast<int>(*engineSeconds);
    made.connections = static_cast<int>(*connections);
    made.bodyBytes = static_cast<qsizetype>(*bodyBytes);
    made.waitingCorrections = static_cast<int>(*waiting);
    made.parallelCorrections = static_cast<int>(*parallel);
    QString unread;
    const auto database = DatabaseAddress::from(made.one("database"), unread);
    if (!database) {
        return wrong("database", QStringLiteral("cannot be read: ") + unread);
    }
    made.database = *database;
    const auto chainWords = number("chain-words", 0, 10'000);
    if (!chainWords) {
        return {};
    }
    made.engine.external.fewestWords = static_cast<int>(*chainWords);
    if (const auto unusable = made.readEngine(environment)) {
        return wrong(unusable->first, unusable->second);
    }
    if (!made.one("public-url").isEmpty()) {
        made.service.publicUrl = QUrl(made.one("public-url"), QUrl::StrictMode);
        const bool web = made.service.publicUrl.scheme() == QStringLiteral("https") ||
                         made.service.publicUrl.scheme() == QStringLiteral("http");
        if (!web || made.service.publicUrl.host().isEmpty() || !made.service.publicUrl.userInfo().isEmpty() ||
            made.service.publicUrl.hasQuery() || made.service.publicUrl.hasFragment() ||
            !QStringList{QString(), QStringLiteral("/")}.contains(made.service.publicUrl.path())) {
            return wrong("public-url",
                         QStringLiteral("needs an address as https://example.org, without a path."));
        }
        made.service.publicUrl.setPath(QString());
        // Browsers leave the usual port out of an origin.
        const int usual = made.service.publicUrl.scheme() == QStringLiteral("https") ? 443 : 80;
        if (made.service.publicUrl.port() == usual) {
            made.service.publicUrl.setPort(-1);
        }
    }
    const bool forOne = made.listen.isLoopback() && made.service.publicUrl.isEmpty();
    const QString accounts = made.one("accounts");
    if (accounts == QStringLiteral("password") || (accounts == QStringLiteral("auto") && !forOne)) {
        made.service.accounts = Accounts::password;
    } else if (accounts != QStringLiteral("local") && accounts != QStringLiteral("auto")) {
        return wrong("accounts", QStringLiteral("is local, password or auto."));
    }
    const QStringList registrations = {QStringLiteral("closed"), QStringLiteral("invitation"),
                                       QStringLiteral("open")};
    const qsizetype registration = registrations.indexOf(made.one("registration"));
    if (registration < 0) {
        return wrong("registration", QStringLiteral("is closed, invitation or open."));
    }
    made.service.registration = static_cast<Registration>(registration);
    if (!planNames().contains(made.one("new-plan"))) {
        return wrong("new-plan", QStringLiteral("is free, monthly, yearly or paid."));
    }
    made.service.newAccount.plan = made.one("new-plan");
    constexpr qint64 many = 1'000'000'000;
    const auto freeRewrites = number("new-free-rewrites", 0, many);
    const auto monthlyLimit = number("new-monthly-limit", 0, many);
    const auto minuteLimit = number("new-minute-limit", 0, many);
    const auto keyDays = number("key-days", 1, 3650);
    if (!freeRewrites || !monthlyLimit || !minuteLimit || !keyDays) {
        return {};
    }
    made.service.newAccount.freeRewrites = *freeRewrites;
    made.service.newAccount.monthlyLimit = *monthlyLimit;
    made.service.newAccount.minuteLimit = *minuteLimit;
    made.service.keySeconds = *keyDays * 86400;
    for (const char* name : {"monthly-checkout", "yearly-checkout"}) {
        if (!made.one(name).isEmpty() && !isCheckoutUrl(made.one(name))) {
            return wrong(name, QStringLiteral("needs an https address."));
        }
    }
    made.service.monthlyCheckoutUrl = made.one("monthly-checkout");
    made.service.yearlyCheckoutUrl = made.one("yearly-checkout");
    const QStringList proxies = made.sources_.value(QStringLiteral("trusted-proxy")).values;
    for (const QString& proxy : proxies) {
        const QHostAddress address(proxy.trimmed());
        if (address.isNull()) {
            return wrong("trusted-proxy", QStringLiteral("needs an IP address."));
        }
        made.service.trustedProxies.append(address.toString());
    }
    const QString log = made.one("log");
    if (log == QStringLiteral("text")) {
        made.log = ServiceLog::Format::text;
    } else if (log == QStringLiteral("json")) {
        made.log = ServiceLog::Format::json;
    } else if (log != QStringLiteral("problems")) {
        return wrong("log", QStringLiteral("is problems, text or json."));
    }
    made.metrics = made.one("metrics") == QStringLiteral("on");
    if (!made.metrics && made.one("metrics") != QStringLiteral("off")) {
        return wrong("metrics", QStringLiteral("is on or off."));
    }
    // Against DNS rebinding, where a web page's own name points at this machine: nothing may be named but
    // what is known. Only where everybody needs a password and nothing is known, any name is as good as
    // another.
    const QStringList names = made.sources_.value(QStringLiteral("host")).values;
    made.service.hosts.clear();
    if (made.service.accounts == Accounts::local || made.listen.isLoopback() ||
        !made.service.publicUrl.isEmpty() || !names.isEmpty()) {
        made.service.hosts = {QStringLiteral("127.0.0.1"), QStringLiteral("localhost"),
                              QStringLiteral("[::1]")};
        const QString own = made.listen.toString();
        made.service.hosts.append(own.contains(u':') ? u'[' + own + u']' : own);
        for (const QString& name : names) {
            made.service.hosts.append(name.trimmed().toLower());
        }
        if (!made.service.publicUrl.isEmpty()) {
            made.service.hosts.append(made.service.publicUrl.host().toLower());
        }
        made.service.hosts.removeDuplicates();
    }
    return made;
}

QString Configuration::shown() const {
    QString text;
    for (const Setting& setting : settings()) {
        const Source source = sources_.value(QLatin1String(setting.name));
        const QString value = setting.name == QByteArray("database")
                                  ? database.shown()
                                  : source.values.join(QStringLiteral(", "));
        text +=
            QStringLiteral("%1 = %2\t# %3\n")
                .arg(QLatin1String(setting.name), value.isEmpty() ? QStringLiteral("-") : value, source.from);
    }
    return text;
}

} // namespace vellumline
