# The acquisition service on the wire: the protocols of a service, of its
# clients and of the data acquisition center, and the records that cross a
# connection by copy. A proxy is a capability; a record is a struct.
#
# Methods keep the order in which the protocols declare their operations; an
# operation named by several keywords is named by its first. A result that may
# be nil is a pointer field left unset.
#
# The wire never changes once released: add fields and methods at the end only.

@0x83b80bb00bdee3b2;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("ondara::wire");

const versionCode :UInt16 = 1170;
# The version code of this implementation of the acquisition protocol; a
# client accepts a center whose version code is above 1169.

# ---- Records ------------------------------------------------------------------

struct KTRSensorDescription {
  # Absent texts are unset fields.
  localIdentifier @0 :Text;
  locationIdentifier @1 :Text;
  sensorName @2 :Text;
  unit @3 :Text;
  sensorType @4 :Int32;
  quantityType @5 :Int32;
  precision @6 :Float64;
  accuracy @7 :Float64;
  substituteIdentification @8 :UInt32;
}

struct KTRSensorValueConverter {
  functionType @0 :Int32;
  linearFactor @1 :Float64;
  mScaling @2 :UInt16;
  bOffset @3 :Int16;
  shiftValue @4 :Int32;
}

struct KTRMachineInfo {
  numberOfCPUs @0 :UInt32;
  numberOfActiveCPUs @1 :UInt32;
  numberOfPhysicalCPUs @2 :UInt32;
  cpuType @3 :Int32;
  cpuSubType @4 :Int32;
  cpuVersion @5 :Int32;
  cpuFrequency @6 :UInt64;
  cpuFrequencyMinimum @7 :UInt64;
  cpuFrequencyMaximum @8 :UInt64;
  cpuFrequencyNominal @9 :UInt64;
  cpuSpeedFeature @10 :Int32;
  fsbFrequency @11 :UInt64;
  fsbFrequencyMinimum @12 :UInt64;
  fsbFrequencyMaximum @13 :UInt64;
  l1InstructionCacheSize @14 :UInt32;
  l1DataCacheSize @15 :UInt32;
  l2CacheSize @16 :UInt32;
  l3CacheSize @17 :UInt32;
  supportsAltiVec @18 :Bool;
  memorySize @19 :UInt64;
  operatingSystemVersionCode @20 :Int32;
  appleModelCode @21 :Text;
  machineSerialNumber @22 :Text;
  readableOperatingSystemVersion @23 :Text;
  readableOperatingSystemNumber @24 :Text;
  readableOperatingSystemBuild @25 :Text;
  readableKernelVersion @26 :Text;
  readableKernelVersionNumber @27 :Text;
  bootROMVersion @28 :Text;
  computerName @29 :Text;
  machineUUID @30 :Text;
  is64BitCapable @31 :Bool;
  isRunning64BitKernel @32 :Bool;
}

struct KTRSensorHistory {
  # A ring of raw readings at a fixed period; -1 is a missing value.
  valueCount @0 :UInt32;
  timeDelta @1 :Float64;           # seconds
  rawValueBuffer @2 :List(Int32);  # valueCount values
  currentIndex @3 :Int32;          # slot of the newest value
  currentTime @4 :Float64;         # time of the newest value, seconds since 1970
}

struct KTRHostSpecifier {
  nameRepresentation @0 :Text;
  ipRepresentation @1 :Text;
}

struct KTRRawValue {
  # One entry of the map of current raw readings.
  identifier @0 :Text;
  rawValue @1 :Int32;
}

struct KTRSensorHistoryEntry {
  identifier @0 :Text;
  history @1 :KTRSensorHistory;
}

struct KTRPropertyValue {
  # A value of the description dictionaries (processor units, SMBIOS
  # structures, limits, block storage, S.M.A.R.T. attributes). Numbers keep
  # the width they were read with.
  union {
    text @0 :Text;
    data @1 :Data;
    boolean @2 :Bool;
    int8 @3 :Int8;
    int16 @4 :Int16;
    int32 @5 :Int32;
    int64 @6 :Int64;
    uint8 @7 :UInt8;
    uint16 @8 :UInt16;
    uint32 @9 :UInt32;
    uint64 @10 :UInt64;
    float32 @11 :Float32;
    float64 @12 :Float64;
    list @13 :List(KTRPropertyValue);
    dictionary @14 :KTRDictionary;
  }
}

struct KTRPropertyEntry {
  key @0 :Text;
  value @1 :KTRPropertyValue;
}

struct KTRDictionary {
  entries @0 :List(KTRPropertyEntry);
}

struct KTRSMBIOSStructure {
  typeCode @0 :UInt8;
  contents @1 :KTRDictionary;  # unset when the structure could not be decoded
}

struct KTRSMARTDiskInformation {
  # One pair of the S.M.A.R.T. overview: a disk and the attributes that the
  # system monitors for it, by display name.
  productName @0 :Text;
  attributes @1 :KTRDictionary;
}

struct KTRDistributedTestArgument {
  # The argument of the verification cookie's test method. Both sides render
  # its type from their own compiled schema; equal texts mean one schema.
  value @0 :Text;
}

# ---- Protocols ----------------------------------------------------------------

interface KTRDistributedTestCookie {
  # Handed out by reference: calls to it run at the center's side.
  testMethod @0 (argument :KTRDistributedTestArgument) -> ();
  typeCodeForTestArgument @1 () -> (typeCode :Text);
}

interface KTRServiceClientProtocol {
  # What a service expects of its creator and of its clients. The service
  # waits for every reply, within its 3-second timeout.
  isAlive @0 () -> (alive :Bool);
  registerServer @1 (server :KTRServiceThreadProtocol) -> ();
  acceptPowerChangeEvent @2 (newModeIsSleeping :Bool) -> ();
}

interface KTRServiceThreadProtocol {
  # Every service answers these.
  run @0 () -> ();
  stopActivitiesAndPrepareForShutdown @1 () -> ();
  shutdown @2 () -> ();
  # One-way: the caller does not wait for the answer.
  registerClient @3 (client :KTRServiceClientProtocol) -> ();
  unregisterClient @4 (client :KTRServiceClientProtocol) -> ();
  isRemote @5 () -> (remote :Bool);
  isAlive @6 () -> (alive :Bool);
  userInfo @7 () -> (userInfo :Text);
  addPowerEventSubscriber @8 (client :KTRServiceClientProtocol) -> ();
  removePowerEventSubscriber @9 (client :KTRServiceClientProtocol) -> ();
}

interface KTRDataAcquisitionProtocol extends(KTRServiceThreadProtocol) {
  versionCode @0 () -> (versionCode :UInt16);
  verificationCookie @1 () -> (cookie :KTRDistributedTestCookie);
  hostSpecifier @2 () -> (hostSpecifier :KTRHostSpecifier);
  isLowAccessRatePolicyRecommended @3 () -> (recommended :Bool);
  setSMCAccessPolicy @4 (policy :Int32) -> ();
  setSMARTUpdateInterval @5 (interval :Float64, saverInterval :UInt32) -> ();
  setLongTermHistoryUpdateInterval @6 (interval :Float64) -> ();
  setHistoryAutosaveTimeInterval @7 (minutes :UInt32) -> ();
  saveLongTermHistoryBuffers @8 () -> (saved :Bool);
  numberOfAvailableSensors @9 () -> (count :UInt32);
  disableLocalAccess @10 (disable :Bool, identifier :Text) -> ();
  availableSensorIdentifiers @11 () -> (identifiers :List(Text));
  sensorDescriptionForIdentifier @12 (identifier :Text) -> (description :KTRSensorDescription);
  sensorValueConverterForIdentifier @13 (identifier :Text) -> (converter :KTRSensorValueConverter);
  currentRawValues @14 () -> (rawValues :List(KTRRawValue));
  longTermSensorHistories @15 () -> (histories :List(KTRSensorHistoryEntry));
  sensorHistoryUpdateCount @16 () -> (count :UInt32);
  xServeSMARTInformation @17 () -> (disks :List(KTRSMARTDiskInformation));
  machineInfo @18 () -> (machineInfo :KTRMachineInfo);
  machineModelCode @19 () -> (modelCode :Text);
  machineSerialNumber @20 () -> (serialNumber :Text);
  machineName @21 () -> (name :Text);
  smcVersion @22 () -> (version :Text);
  currentCPUFrequency @23 () -> (frequency :UInt64);
  currentFSBFrequency @24 () -> (frequency :UInt64);
  numberOfAvailableMicroProcessingUnits @25 () -> (count :UInt32);
  mpuDescriptionAtIndex @26 (index :UInt32) -> (description :KTRDictionary);
  systemManagementDescription @27 () -> (structures :List(KTRSMBIOSStructure));
  maximumCPUDesignTemperatureFromSMU @28 () -> (temperature :Float32);
  liveDiskSpindownValue @29 () -> (minutes :Int32);
  knownMachineLimits @30 () -> (limits :KTRDictionary);
  blockStorageDeviceDescriptions @31 () -> (devices :List(KTRDictionary));
  performBlindAccessToBlockStorageDeviceWithBSDPath @32 (deviceName :Text) -> ();
  extendedx86ProcessorInfo @33 () -> (info :KTRDictionary);
  smartUpdateInterval @34 () -> (interval :Float64);
  longTermUpdateInterval @35 () -> (interval :Float64);
  autosaveTimeInterval @36 () -> (minutes :UInt32);
  rescanForSensors @37 () -> ();
  simulateFailure @38 () -> ();
}
