/*
 * Turns a recipe file into a running station. The order matters: UseRecipe and EnterOperatorMode
 * set the recipe and the arrivals switch that Start reads, so Start comes last.
 */
#include "gui/production/OperatorStation.h"

#include "gui/production/ProgramAllDialog.h"
#include "production/Recipe.h"

namespace varnel {

std::unique_ptr<ProgramAllDialog> OpenOperatorStation(AppContext& app, const std::string& recipePath,
                                                      std::string& error)
{
    const auto recipe = LoadRecipe(recipePath, error);
    if (!recipe)
        return nullptr;
    auto dialog = std::make_unique<ProgramAllDialog>(app);
    dialog->UseRecipe(*recipe);
    dialog->EnterOperatorMode();
    dialog->resize(960, 640);
    dialog->show();
    dialog->Start();
    return dialog;
}

} // namespace varnel
