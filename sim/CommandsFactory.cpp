// Maintenance and test commands of the factory build.
#include "sim/Commands.h"
#include "sim/Unit.h"

namespace sim {
namespace {

FactoryData &factoryOf(Unit &unit) { return unit.state().factory; }

Reply echo(Unit &unit, const Request &req) { return reply(unit, req); }

Reply writeToDisplay(Unit &unit, const Request &req)
{
    factoryOf(unit).displayValue = req.value();
    return reply(unit, req);
}

Reply setLed(Unit &unit, const Request &req)
{
    factoryOf(unit).led = {req.byte(4), req.byte(5)};
    return reply(unit, req);
}

Reply getCalTemp(Unit &unit, const Request &req) { return reply(unit, req, toBcd(factoryOf(unit).calTemperature)); }

Reply setCalTemp(Unit &unit, const Request &req)
{
    factoryOf(unit).calTemperature = req.value();
    return reply(unit, req);
}

Reply getAveRawData(Unit &unit, const Request &req)
{
    return reply(unit, req, toBcd(static_cast<float>(unit.rawCounts(req.now))));
}

Reply getAveTempData(Unit &unit, const Request &req) { return reply(unit, req, toBcd(factoryOf(unit).calTemperature)); }

Reply getTempCompSlope(Unit &unit, const Request &req) { return reply(unit, req, toBcd(factoryOf(unit).tempCompSlope)); }

Reply setTempCompSlope(Unit &unit, const Request &req)
{
    factoryOf(unit).tempCompSlope = req.value();
    return reply(unit, req);
}

Reply getTempCompIntercept(Unit &unit, const Request &req)
{
    return reply(unit, req, toBcd(factoryOf(unit).tempCompIntercept));
}

Reply setTempCompIntercept(Unit &unit, const Request &req)
{
    factoryOf(unit).tempCompIntercept = req.value();
    return reply(unit, req);
}

Reply getTempCompAveDuration(Unit &unit, const Request &req)
{
    return reply(unit, req, byte4(factoryOf(unit).tempCompAveDuration));
}

Reply setTempCompAveDuration(Unit &unit, const Request &req)
{
    if (req.byte(4) == 0)
        return errorReply(unit, req, ErrorNumber::BadArgument);
    factoryOf(unit).tempCompAveDuration = req.byte(4);
    return reply(unit, req);
}

Reply setAclk(Unit &unit, const Request &req)
{
    factoryOf(unit).aclkRegister = req.data();
    return reply(unit, req);
}

Reply setAdcon(Unit &unit, const Request &req)
{
    factoryOf(unit).adconRegisters = req.data();
    return reply(unit, req);
}

Reply setFullMvv(Unit &unit, const Request &req)
{
    unit.state().board.fullScaleMvv = req.value();
    return reply(unit, req);
}

Reply resetFlash(Unit &unit, const Request &req)
{
    unit.resetFlash();
    return reply(unit, req);
}

}  // namespace

void addFactoryCommands(CommandTable &t)
{
    for (std::uint8_t code : {0x18, 0x1A, 0x1C, 0x1E})
        t.add(code, {echo});
    t.add(0x71, {writeToDisplay});
    t.add(0x73, {setLed});
    t.add(0xD6, {getCalTemp});
    t.add(0xD7, {setCalTemp});
    t.add(0x86, {getAveRawData});
    t.add(0x88, {getAveTempData});
    t.add(0x44, {getTempCompSlope});
    t.add(0x45, {setTempCompSlope});
    t.add(0x46, {getTempCompIntercept});
    t.add(0x47, {setTempCompIntercept});
    t.add(0x42, {getTempCompAveDuration});
    t.add(0x43, {setTempCompAveDuration});
    t.add(0x39, {setAclk});
    t.add(0x3B, {setAdcon});
    t.add(0x3D, {setFullMvv});
    t.add(0x7F, {resetFlash});
}

}  // namespace sim
