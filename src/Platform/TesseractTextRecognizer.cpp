#include "Platform/TesseractTextRecognizer.h"

#include <QHash>
#include <QPainter>
#include <QRegularExpression>

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tallowpin {

namespace {

const QString english = QStringLiteral("eng");

// One engine per thread. It keeps the language set it was initialised with, and whether the engine
// can start at all on this machine.
struct ThreadEngine {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    QString languages;          // the set `api` holds, "eng" or "eng+xxx"
    bool unavailable = false;   // English itself could not be loaded
    QStringList installed;      // models found beside English, read once
    QHash<QString, bool> failedSets;
};

void limitOpenMP()
{
    // Tesseract parallelises inside one image with OpenMP; with two workers that oversubscribes the
    // cores and makes both slower. The variable covers the runtime when it starts after us (child
    // processes, a late load); the runtime that is already loaded reads its environment only at load,
    // so each thread also keeps its own parallel regions to a single level of one thread.
    static std::once_flag once;
    std::call_once(once, [] { qputenv("OMP_THREAD_LIMIT", "1"); });
    omp_set_max_active_levels(0);
}

bool initialise(ThreadEngine& engine, const QString& languages)
{
    if (engine.api && engine.languages == languages)
        return true;
    if (engine.failedSets.value(languages))
        return false;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    const QByteArray name = languages.toUtf8();
    // Quiet: the engine writes its messages to the debug file, not to the terminal.
    std::vector<std::string> keys{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    if (api->Init(nullptr, name.constData(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &keys, &values, false) != 0) {
        engine.failedSets.insert(languages, true);
        return false;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    if (engine.installed.isEmpty()) {
        std::vector<std::string> available;
        api->GetAvailableLanguagesAsVector(&available);
        for (const std::string& language : available)
            engine.installed.append(QString::fromStdString(language));
    }
    engine.api = std::move(api);
    engine.languages = languages;
    return true;
}

ThreadEngine& threadEngine()
{
    thread_local ThreadEngine engine;
    return engine;
}

QImage greyForEngine(const QImage& image)
{
    QImage reduced = image;
    if (std::max(reduced.width(), reduced.height()) > TesseractTextRecognizer::maxPixelSize)
        reduced = reduced.scaled(TesseractTextRecognizer::maxPixelSize, TesseractTextRecognizer::maxPixelSize,
                                 Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (reduced.hasAlphaChannel()) {
        // Transparent parts read as white paper, not as black ink.
        QImage flat(reduced.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, reduced);
        painter.end();
        reduced = flat;
    }
    return reduced.convertToFormat(QImage::Format_Grayscale8);
}

}   // namespace

std::optional<QStringList> TesseractTextRecognizer::recognize(const QImage& image,
                                                              const std::optional<QString>& languageCode)
{
    limitOpenMP();
    ThreadEngine& engine = threadEngine();
    if (engine.unavailable)
        return std::nullopt;
    // English first: it also tells which other models are installed.
    if (!engine.api && !initialise(engine, english)) {
        engine.unavailable = true;
        return std::nullopt;
    }
    QString wanted = english;
    if (languageCode) {
        const std::optional<QString> model = modelForLanguage(*languageCode);
        if (model && engine.installed.contains(*model))
            wanted = english + QLatin1Char('+') + *model;
    }
    // A set that cannot be loaded falls back to English alone.
    if (!initialise(engine, wanted) && !initialise(engine, english)) {
        engine.unavailable = true;
        return std::nullopt;
    }
    if (image.isNull() || image.width() < 3 || image.height() < 3)
        return QStringList();

    const QImage grey = greyForEngine(image);
    tesseract::TessBaseAPI& api = *engine.api;
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api.SetSourceResolution(96);
    QStringList lines;
    if (api.Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                if (!text)
                    continue;
                const QString line = QString::fromUtf8(text.get()).trimmed();
                if (keepsLine(line, it->Confidence(tesseract::RIL_TEXTLINE)))
                    lines.append(line);
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api.Clear();
    return lines;
}

bool TesseractTextRecognizer::keepsLine(const QString& line, float confidence)
{
    static const QRegularExpression twoInARow(QStringLiteral("[\\p{L}\\p{N}]{2}"));
    return confidence >= minLineConfidence && line.contains(twoInARow);
}

std::optional<QString> TesseractTextRecognizer::modelForLanguage(const QString& languageCode)
{
    const QString code = languageCode.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    const QString base = code.section(QLatin1Char('-'), 0, 0);
    if (base == QLatin1String("zh")) {
        const bool traditional = code.contains(QLatin1String("hant")) || code.endsWith(QLatin1String("-tw"))
            || code.endsWith(QLatin1String("-hk")) || code.endsWith(QLatin1String("-mo"));
        return traditional ? QStringLiteral("chi_tra") : QStringLiteral("chi_sim");
    }
    static const QHash<QString, QString> models{
        {QStringLiteral("ar"), QStringLiteral("ara")}, {QStringLiteral("bg"), QStringLiteral("bul")},
        {QStringLiteral("ca"), QStringLiteral("cat")}, {QStringLiteral("cs"), QStringLiteral("ces")},
        {QStringLiteral("da"), QStringLiteral("dan")}, {QStringLiteral("de"), QStringLiteral("deu")},
        {QStringLiteral("el"), QStringLiteral("ell")}, {QStringLiteral("es"), QStringLiteral("spa")},
        {QStringLiteral("et"), QStringLiteral("est")}, {QStringLiteral("fa"), QStringLiteral("fas")},
        {QStringLiteral("fi"), QStringLiteral("fin")}, {QStringLiteral("fr"), QStringLiteral("fra")},
        {QStringLiteral("he"), QStringLiteral("heb")}, {QStringLiteral("hi"), QStringLiteral("hin")},
        {QStringLiteral("hr"), QStringLiteral("hrv")}, {QStringLiteral("hu"), QStringLiteral("hun")},
        {QStringLiteral("id"), QStringLiteral("ind")}, {QStringLiteral("it"), QStringLiteral("ita")},
        {QStringLiteral("ja"), QStringLiteral("jpn")}, {QStringLiteral("ko"), QStringLiteral("kor")},
        {QStringLiteral("lt"), QStringLiteral("lit")}, {QStringLiteral("lv"), QStringLiteral("lav")},
        {QStringLiteral("nb"), QStringLiteral("nor")}, {QStringLiteral("nl"), QStringLiteral("nld")},
        {QStringLiteral("no"), QStringLiteral("nor")}, {QStringLiteral("pl"), QStringLiteral("pol")},
        {QStringLiteral("pt"), QStringLiteral("por")}, {QStringLiteral("ro"), QStringLiteral("ron")},
        {QStringLiteral("ru"), QStringLiteral("rus")}, {QStringLiteral("sk"), QStringLiteral("slk")},
        {QStringLiteral("sl"), QStringLiteral("slv")}, {QStringLiteral("sr"), QStringLiteral("srp")},
        {QStringLiteral("sv"), QStringLiteral("swe")}, {QStringLiteral("th"), QStringLiteral("tha")},
        {QStringLiteral("tr"), QStringLiteral("tur")}, {QStringLiteral("uk"), QStringLiteral("ukr")},
        {QStringLiteral("vi"), QStringLiteral("vie")},
    };
    const auto it = models.constFind(base);
    if (it == models.constEnd())
        return std::nullopt;
    return it.value();
}

}   // namespace tallowpin
