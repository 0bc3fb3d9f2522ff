// The sample data that both picture tools (Qt and Win32) show in the windows they share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/JobStore.h"
#include "run/RunContext.h"
#include "scheduler/TaskDialog.h"
#include "settings/Catalogue.h"

namespace vantorell::screens {

// The settings as the settings, proxy and module dialogs open over them (their views need no
// services): a proxy without its account switched on, and three modules, one selected, one not,
// one without a folder. The folders are in the form of the system pictured.
inline RunContext DialogSample(const std::string& mainFolder, const std::string& addOnFolder) {
    RunContext run;
    run.settings.ProxyUseServer = true;
    run.settings.ProxyAddress = "proxy.firma.lan";
    run.settings.ProxyPort = "3128";
    run.settings.ProxyAuth = false;
    run.settings.ProxyUser = "jan.kowalski";
    run.settings.ProxyPassword = "tajne";
    auto add = [&](const char* name, const std::string& folder, int act) {
        auto prog = std::make_unique<TProg>();
        prog->ProgramDirectory = folder;
        prog->ActSuccess = static_cast<std::int8_t>(act);
        run.Modules.Add(name, std::move(prog));
    };
    add("Lumidor", mainFolder, 1);
    add("Kadry i Płace", addOnFolder, 2);
    add("Środki trwałe", "", 0);
    return run;
}

// The task dialog filled in: Monday and Friday at 6:30 under PC01\jan.
inline void FillTaskSample(ITaskFormView& form) {
    form.SetDayChecked(platform::TASK_MONDAY, true);
    form.SetDayChecked(platform::TASK_FRIDAY, true);
    form.SetHourText("6");
    form.SetMinuteText("30");
    form.SetUserText("PC01\\jan");
    form.SetPasswordText("tajne");
}

}  // namespace vantorell::screens
