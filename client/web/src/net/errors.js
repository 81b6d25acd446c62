// Errors of the connection to the device, worded for the person at the desktop.

export class ServerUnreachableError extends Error {
  constructor() {
    super('The device does not answer. Check that KelvaneServer is running and that this computer can reach it.');
    this.name = 'ServerUnreachableError';
  }
}

export class ConnectionClosedError extends Error {
  constructor(what = 'reply') {
    super(`The connection closed before the ${what} was complete.`);
    this.name = 'ConnectionClosedError';
  }
}

// The server refused a command (HTTP 403): it wants the password checked again (its session ended,
// or the server was restarted), or it does not answer commands under the name this page was
// loaded from. The message is the server's own line.
export class RefusedError extends Error {
  constructor(text) {
    super(text || 'The device refused the command.');
    this.name = 'RefusedError';
  }
}

// The server runs as many screen and control sessions as it can spare workers for, and refuses
// the next one with 503.
export class DeviceBusyError extends Error {
  constructor() {
    super('The device is busy with other screen viewers. Close one of them, or try again in a moment.');
    this.name = 'DeviceBusyError';
  }
}
