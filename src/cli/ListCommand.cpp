#include "cli/CliSession.h"

#include <iostream>

namespace varnel::cli {

int RunList(CliSession& session)
{
    session.app.OnFileUpdateAllDevs();
    std::cout << session.app.m_strDevList;
    return kExitOk;
}

} // namespace varnel::cli
