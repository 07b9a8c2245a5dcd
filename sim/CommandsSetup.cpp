// Analog output and its calibration, temperature compensation, relays, backup and restore.
#include "sim/Commands.h"
#include "sim/Unit.h"

namespace sim {
namespace {

UnitSettings &settingsOf(Unit &unit) { return unit.state().settings; }
SensorSetup &setupOf(Unit &unit) { return unit.state().activeSlot().setup; }

Reply getAoutMode(Unit &unit, const Request &req) { return reply(unit, req, byte4(settingsOf(unit).aoutMode)); }

Reply setAoutMode(Unit &unit, const Request &req)
{
    settingsOf(unit).aoutMode = req.byte(4);
    return reply(unit, req);
}

Reply getAoutVolts(Unit &unit, const Request &req) { return reply(unit, req, toBcd(settingsOf(unit).aoutVolts)); }

Reply setAoutVolts(Unit &unit, const Request &req)
{
    settingsOf(unit).aoutVolts = req.value();
    return reply(unit, req);
}

Reply getAoutPosGain(Unit &unit, const Request &req) { return reply(unit, req, toBcd(setupOf(unit).aoutPosGain)); }

Reply setAoutPosGain(Unit &unit, const Request &req)
{
    setupOf(unit).aoutPosGain = req.value();
    return reply(unit, req);
}

Reply getAoutNegGain(Unit &unit, const Request &req) { return reply(unit, req, toBcd(setupOf(unit).aoutNegGain)); }

Reply setAoutNegGain(Unit &unit, const Request &req)
{
    setupOf(unit).aoutNegGain = req.value();
    return reply(unit, req);
}

Reply getAoutOffset(Unit &unit, const Request &req) { return reply(unit, req, word45(setupOf(unit).aoutOffset)); }

Reply setAoutOffset(Unit &unit, const Request &req)
{
    setupOf(unit).aoutOffset = req.word();
    return reply(unit, req);
}

Reply getDacPosGain(Unit &unit, const Request &req) { return reply(unit, req, toBcd(unit.state().factory.dacPosGain)); }

Reply setDacPosGain(Unit &unit, const Request &req)
{
    unit.state().factory.dacPosGain = req.value();
    return reply(unit, req);
}

Reply getDacNegGain(Unit &unit, const Request &req) { return reply(unit, req, toBcd(unit.state().factory.dacNegGain)); }

Reply setDacNegGain(Unit &unit, const Request &req)
{
    unit.state().factory.dacNegGain = req.value();
    return reply(unit, req);
}

Reply getDacOffset(Unit &unit, const Request &req) { return reply(unit, req, word45(unit.state().factory.dacOffset)); }

Reply setDacOffset(Unit &unit, const Request &req)
{
    unit.state().factory.dacOffset = req.word();
    return reply(unit, req);
}

Reply getTempCompMode(Unit &unit, const Request &req) { return reply(unit, req, byte4(settingsOf(unit).tempCompMode)); }

Reply setTempCompMode(Unit &unit, const Request &req)
{
    settingsOf(unit).tempCompMode = req.byte(4);
    return reply(unit, req);
}

Reply getTempCompPeriod(Unit &unit, const Request &req)
{
    return reply(unit, req, word45(settingsOf(unit).tempCompPeriod));
}

Reply setTempCompPeriod(Unit &unit, const Request &req)
{
    if (req.word() < 60)
        return errorReply(unit, req, ErrorNumber::BadArgument);
    settingsOf(unit).tempCompPeriod = req.word();
    return reply(unit, req);
}

Reply getTempCompReadingStatus(Unit &unit, const Request &req)
{
    return reply(unit, req, byte4(unit.state().tempCompSuspended ? 1 : 0));
}

// Byte 4: 1 suspends the compensation readings, 0 resumes them.
Reply setTempCompReadings(Unit &unit, const Request &req)
{
    if (req.byte(4) > 1)
        return errorReply(unit, req, ErrorNumber::BadArgument);
    unit.state().tempCompSuspended = req.byte(4) == 1;
    return reply(unit, req);
}

Reply getRelays(Unit &unit, const Request &req)
{
    const auto &r = unit.state().relays;
    return reply(unit, req, bytes45(r[0], r[1]));
}

Reply setRelays(Unit &unit, const Request &req)
{
    unit.state().relays = {req.byte(4), req.byte(5)};
    return reply(unit, req);
}

// Mask bits 0..2: sensors 1..3 (calibration, setup and tag); bit 7: the unit setup.
Reply backupSettings(Unit &unit, const Request &req)
{
    UnitState &s = unit.state();
    const std::uint8_t mask = req.byte(4);
    for (std::size_t i = 0; i < 3; ++i)
        if (mask & (1u << i))
            s.backupSensors[i] = s.sensors[i];
    if (mask & 0x80)
        s.backupSettings = s.settings;
    return reply(unit, req);
}

// Restores what the mask selects and what was backed up; the physical sensor stays as it is.
Reply restoreSettings(Unit &unit, const Request &req)
{
    UnitState &s = unit.state();
    const std::uint8_t mask = req.byte(4);
    for (std::size_t i = 0; i < 3; ++i) {
        if ((mask & (1u << i)) && s.backupSensors[i]) {
            const SensorModel model = s.sensors[i].model;
            s.sensors[i] = *s.backupSensors[i];
            s.sensors[i].model = model;
        }
    }
    if ((mask & 0x80) && s.backupSettings) {
        const std::uint32_t serial = s.settings.serialNumber;
        s.settings = *s.backupSettings;
        s.settings.serialNumber = serial;
    }
    unit.selectSensor(s.settings.activeSensor);
    unit.updateAutoId();
    return reply(unit, req);
}

}  // namespace

void addSetupCommands(CommandTable &t)
{
    t.add(0x4A, {getAoutMode});
    t.add(0x4B, {setAoutMode});
    t.add(0x4C, {getAoutVolts});
    t.add(0x4D, {setAoutVolts});
    t.add(0x98, {getAoutPosGain});
    t.add(0x99, {setAoutPosGain});
    t.add(0x9A, {getAoutNegGain});
    t.add(0x9B, {setAoutNegGain});
    t.add(0x9C, {getAoutOffset});
    t.add(0x9D, {setAoutOffset});
    t.add(0x5A, {getDacPosGain});
    t.add(0x5B, {setDacPosGain});
    t.add(0x5C, {getDacNegGain});
    t.add(0x5D, {setDacNegGain});
    t.add(0x58, {getDacOffset});
    t.add(0x59, {setDacOffset});
    t.add(0x3E, {getTempCompMode});
    t.add(0x3F, {setTempCompMode});
    t.add(0x40, {getTempCompPeriod});
    t.add(0x41, {setTempCompPeriod});
    t.add(0xBC, {getTempCompReadingStatus, kFirmware701});
    t.add(0xBD, {setTempCompReadings, kFirmware701});
    t.add(0x4E, {getRelays});
    t.add(0x4F, {setRelays});
    t.add(0xF1, {backupSettings});
    t.add(0xF3, {restoreSettings});
}

}  // namespace sim
