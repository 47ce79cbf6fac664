#pragma once

#include "resultfile.h"
#include "updateconfig.h"
#include "updatepaths.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class Job;

// A due section of a start as its progress is shown: the commands it runs, counted before the first runs.
// Within the whole update, which can take more than one start, `part` counts the starts from 0 and
// `doneEarlier` marks a step an earlier start of the same update finished. A part without steps before the
// first step's part is the legacy preparation.
struct PlannedStep
{
    SectionId section = SectionId::Kernel;
    int commands = 0;
    int part = 0;
    bool doneEarlier = false;
};

// One part of a start's plan: its jobs in the order they run, each with the steps it runs
// (Job::plannedSteps()), and whether the board restarts after them.
struct PlanPart
{
    enum class Kind
    {
        // A restart an earlier start owed, while dpkg or an install ran: with the switch it comes first.
        OwedRestart,
        // The one-time preparation of a board from 1.1.0 or earlier, which always restarts the board.
        Preparation,
        // The due sections that take effect only at a boot (the kernel, the start-up files): with the
        // switch the board restarts after them, before the rest.
        RestartsFirst,
        // The other due sections; with the switch the board restarts after the update's work.
        Rest,
    };

    Kind kind = Kind::Rest;
    QList<std::shared_ptr<Job>> jobs;
    // When the work before it succeeded and is recorded, and nothing holds the restart back (dpkg, an
    // install of an earlier start).
    bool restartsAfter = false;
};

// What a start of the tool will do and why, from what it reads (the result file, the configuration its
// update reads) and the payload, as data: the tool runs it, and the preview and `update_check --journal`
// print it. Nothing else decides the order of the work or where the board restarts.
struct StartPlan
{
    enum class Reason
    {
        Due,
        NotMarked,      // NeedUpdate is not true
        LimitNoVersion, // BeforeVersion is no version
        FromNoVersion,  // the result file's FromVersion is no version
        NotBeforeLimit  // the device came from the limit or a later version
    };

    struct Section
    {
        SectionId id;
        Reason reason;

        bool due() const { return reason == Reason::Due; }
    };

    OtaResultState result;
    // The board came from 1.1.0 or earlier and this update has not been prepared for yet.
    bool legacyPreparation = false;
    // The file, in the application directory, that the sections are read from at this start.
    QString configFile = UpdateConfig::kFileName;
    // In the order the update runs them; read from the configuration given, only when `result.downloaded`.
    QList<Section> sections;
    // Why a version cannot be compared, in the words of the log view.
    QStringList explanations;
    // In the order they run: the owed restart, the preparation, then the update's two parts (present, with
    // or without jobs, once the configuration the update reads is known; without a downloaded update and
    // a preparation before it, they have none).
    QList<PlanPart> parts;

    QStringList dueSectionNames() const;
    const PlanPart *part(PlanPart::Kind kind) const;
    // Whether the plan holds the update's parts: its configuration was known.
    bool plansTheUpdate() const { return part(PlanPart::Kind::Rest) != nullptr; }
    // The update's jobs as the progress counts them. Its first part is `firstPart` (1 after the legacy
    // preparation's start); each part with jobs after which the board restarts numbers the parts after it one
    // higher.
    QList<PlannedStep> progressSteps(int firstPart = 0) const;
};

// The last version whose boards need the legacy preparation before any update.
extern const QVersionNumber kLastLegacyVersion;

// The explanation of a from-version that is no version, empty when it is one.
QString fromVersionExplanation(const QJsonObject &result, const OtaResultState &state);

QList<StartPlan::Section> planSections(const UpdateConfig &config,
                                       const std::optional<QVersionNumber> &fromVersion);

// `resultRead` tells whether the result file could be read. `config` is the configuration the update
// reads (after a legacy preparation, the variant it installs), none before it is read. `autoMode` is the
// switch, with which the board restarts.
StartPlan planStart(const QJsonObject &result, bool resultRead, const std::optional<UpdateConfig> &config,
                    const UpdatePaths &payload, bool autoMode);

QString reasonText(StartPlan::Reason reason);
