// Planted: a service that reaches up into the application.
#include "app/Main.h"
