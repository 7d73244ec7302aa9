#include "reader/uCom.h"

TfmPort* fmPort = nullptr;

bool TfmPort::OpenPort(const QString& /*portName*/)
{
    return false;
}

bool TfmPort::ClosePort()
{
    return false;
}
