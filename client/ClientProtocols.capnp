# The chain of one monitored computer inside the application: what the
# monitoring client (main thread) and its capture thread say to each other.
#
# As in the acquisition schema, methods keep the order in which the protocols
# declare their operations, an operation named by several keywords is named
# by its first, and a result that may be nil is a pointer field left unset.
# Methods marked one-way are sent without waiting for their answer.
#
# The wire never changes once released: add fields and methods at the end only.

@0xc83e0818a30c36ce;

using Cxx = import "/capnp/c++.capnp";
$Cxx.namespace("ondara::wire");

using Acquisition = import "/acquisition/AcquisitionProtocols.capnp";

interface KTRCaptureThreadProtocol extends(Acquisition.KTRServiceClientProtocol) {
  # What a monitoring client asks of its capture thread. The same capability
  # also answers every operation of KTRDataAcquisitionProtocol but
  # currentRawValues: cast it to that interface, and the capture thread
  # forwards the call to its acquisition center (empty answers once it has
  # stopped forwarding).
  run @0 () -> ();
  stopActivitiesAndPrepareForShutdown @1 () -> ();
  shutdown @2 () -> ();
  # One-way.
  setMonitoringClient @3 (client :KTRMonitoringClientProtocol) -> ();
  createLocalAcquisitionCenterForApplicationNamed @4 (applicationName :Text) -> (started :Bool);
  connectToAcquisitionCenterOnHostNamed @5 (hostName :Text, portNumber :UInt16) -> (connected :Bool);
  setMainUpdateInterval @6 (interval :Float64) -> ();
  mainUpdateInterval @7 () -> (interval :Float64);
  shortTermHistoryWithIdentifier @8 (identifier :Text) -> (history :Acquisition.KTRSensorHistory);
  longTermHistoryWithIdentifier @9 (identifier :Text) -> (history :Acquisition.KTRSensorHistory);
  cachedRawValueWithIdentifier @10 (identifier :Text) -> (rawValue :Int32);
  clearShortTermHistories @11 () -> ();
  hasDetectedConfigurationChange @12 () -> (changed :Bool);
  acknowledgeConfigurationChange @13 () -> ();
  isRemote @14 () -> (remote :Bool);

  acquisitionCenterAddress @15 () -> (address :Text);
  # The numeric address of a remote center's connection ("192.0.2.7"); empty
  # for the local center or while there is none. The client watches whether
  # this address stays reachable.
}

interface KTRMonitoringClientProtocol {
  # What a capture thread tells its monitoring client.
  acceptConnectionFromCaptureThread @0 (captureThread :KTRCaptureThreadProtocol) -> ();
  # The capture thread waits for the answer; the client sends
  # setMonitoringClient before it answers.
  captureThreadHasBecomeReady @1 () -> ();
  # One-way.
  captureThreadHasLostConnectionToAcqusitionCenter @2 () -> ();
  # One-way.
  captureThreadDidDetectSleepMode @3 () -> ();
  # One-way.

  captureThreadDidUpdateRawValues @4 (rawValues :List(Acquisition.KTRRawValue)) -> ();
  # One-way, after every poll: the whole raw-value cache, so that the client
  # answers cached readings on its own thread without a round trip.

  captureThreadDidDetectConfigurationChange @5 () -> ();
  # One-way, when a poll found the center's sensors changed: the client keeps
  # the flag, which its application asks for on every tick, until it
  # acknowledges the change.
}
