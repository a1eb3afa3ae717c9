#include "firmware_ops/InputFile.h"

#include "panel/AppContext.h"

namespace varnel {

InputFile OpenInputFile(AppContext& app, const std::string& path)
{
    std::string reason;
    InputFile file = OpenInputFile(path, reason);
    if (!file)
        app.Ui().ShowFileProblem(path + ": " + reason);
    return file;
}

} // namespace varnel
