// Asks the controller for its identity: calls through `dynamic` (late binding, no interop
// assembly), events through the object's connection point.
//   csc DeviceInfo.cs     (build for x86 or x64 to match the registered driver: /platform:x86)
//   DeviceInfo.exe [port]
using System;
using System.Runtime.InteropServices;
using System.Runtime.InteropServices.ComTypes;
using System.Threading;

// The event interface, declared by its identifier and DISPIDs. Only the events used here are
// declared: the sink answers the others with DISP_E_MEMBERNOTFOUND, and the driver goes on.
[ComImport, Guid("31eb729e-2db6-4943-8fe6-3ab9aa6ff243"), InterfaceType(ComInterfaceType.InterfaceIsIDispatch)]
interface IPeltaKestra17Events
{
    [DispId(1)] void OnError(uint resultCode, uint win32ErrorCode, uint errorType, byte cmd);
    [DispId(2)] void OnResponseReceived(byte cmd, ref object ary);
    [DispId(4)] void OnCommandSent(ref object ary);
}

[ComVisible(true), ClassInterface(ClassInterfaceType.None)]
public sealed class DriverEvents : IPeltaKestra17Events
{
    public readonly ManualResetEvent Done = new ManualResetEvent(false);
    public bool Failed;

    // Events arrive on the driver's worker thread.
    public void OnError(uint resultCode, uint win32ErrorCode, uint errorType, byte cmd)
    {
        Console.WriteLine("error   result {0}, system error {1}, command {2:X2}", resultCode, win32ErrorCode, cmd);
        Failed = true;
        Done.Set();
    }

    public void OnResponseReceived(byte cmd, ref object ary)
    {
        Console.WriteLine("answer  " + BitConverter.ToString((byte[])ary).Replace('-', ' '));
        Done.Set();
    }

    public void OnCommandSent(ref object ary)
    {
        Console.WriteLine("sent    " + BitConverter.ToString((byte[])ary).Replace('-', ' '));
    }
}

static class DeviceInfo
{
    [STAThread]  // the driver is apartment-threaded; WaitOne serves the apartment meanwhile
    static int Main(string[] args)
    {
        byte port = args.Length > 0 ? byte.Parse(args[0]) : (byte)3;
        Type type = Type.GetTypeFromProgID("PeltaKestra17Drv.PeltaKestra17", true);
        dynamic driver = Activator.CreateInstance(type);

        var sink = new DriverEvents();
        var container = (IConnectionPointContainer)driver;
        Guid eventsId = typeof(IPeltaKestra17Events).GUID;
        container.FindConnectionPoint(ref eventsId, out IConnectionPoint point);
        point.Advise(sink, out int cookie);
        try
        {
            driver.Initialize(port, 9600, 200, 500);
            driver.GetDeviceType();
            bool answered = sink.Done.WaitOne(TimeSpan.FromSeconds(30));
            driver.Uninitialize();
            return answered && !sink.Failed ? 0 : 1;
        }
        catch (COMException e)
        {
            Console.WriteLine("COM" + port + ": " + e.Message);
            return 1;
        }
        finally
        {
            point.Unadvise(cookie);
            Marshal.ReleaseComObject(driver);
        }
    }
}
