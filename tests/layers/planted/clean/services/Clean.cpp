// A service that uses only the layers below it.
#include "platform/Utility.h"
#include "protocol/SerialLink.h"
#include "records/Globals.h"
